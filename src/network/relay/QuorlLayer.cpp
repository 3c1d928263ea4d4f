#include "network/relay/QuorlLayer.h"

#include "Libs/Clock.h"
#include "Libs/Log.h"
#include "network/relay/wLinkLayer.h"

namespace {

using Proof = QuorlAuthentication::Kind;

constexpr size_t kFixedHeaderSize = 18; ///< Of version 1, with empty texts.
constexpr size_t kVersion2Size = 2;     ///< The cipher and the authentication kind.
constexpr size_t kTextFrameSize = 2;    ///< A text's length and its terminator.
constexpr size_t kValueSize = QuorlAuthentication::kValueSize;

/// The size of the block; 0 when a part of it is missing.
size_t BlockSize(const QuorlAuthentication& proof)
{
    if (proof.first.size() != kValueSize)
        return 0;
    if (proof.kind == Proof::TwoValues && proof.second.size() == kValueSize)
        return 2 * kValueSize;
    if (proof.kind == Proof::UuidAndText && !proof.text.empty())
        return kValueSize + kTextFrameSize + proof.text.size();
    return 0;
}

size_t HeaderSize(const QuorlPacket& header)
{
    const size_t size = kFixedHeaderSize + header.m_Network.size() + header.m_Method.size();
    return header.version == 1 ? size : size + kVersion2Size + BlockSize(header.authentication);
}

/// Writes `text`, which then views its place in the header. False when it is too long.
[[nodiscard]] bool WriteText(ByteWriter& writer, std::string_view& text)
{
    writer.Write<uint8_t>(static_cast<uint8_t>(text.size()));
    writer.Append(AsBytes(text));
    text = AsText(writer.Written().last(text.size()));
    writer.Write<uint8_t>(0);
    return text.size() <= UINT8_MAX;
}

/// False when the terminator is not 0.
[[nodiscard]] bool ReadText(ByteReader& reader, std::string_view& text)
{
    text = AsText(reader.Take(reader.Read<uint8_t>()));
    return reader.Read<uint8_t>() == 0;
}

[[nodiscard]] bool WriteAuthentication(ByteWriter& writer, QuorlAuthentication& proof)
{
    writer.Write<Proof>(proof.kind);
    writer.Append(proof.first);
    if (proof.kind == Proof::TwoValues)
        writer.Append(proof.second);
    return proof.kind != Proof::UuidAndText || WriteText(writer, proof.text);
}

QuorlAuthentication ReadAuthentication(ByteReader& reader)
{
    QuorlAuthentication proof{.kind = reader.Read<Proof>()};
    if (proof.kind == Proof::TwoValues) {
        proof.first = reader.Take(kValueSize);
        proof.second = reader.Take(kValueSize);
    } else if (proof.kind == Proof::UuidAndText) {
        proof.first = reader.Take(kValueSize);
        proof.text = AsText(reader.Take(reader.Read<uint8_t>()));
        reader.Take(1);
    }
    return proof;
}

/// Writes the header into the draft's message, and leaves the rest as room for the payload.
[[nodiscard]] bool QuorlLayer_CreatePacketBuffer(QuorlDraft& packet)
{
    ByteWriter writer(packet.message->payload);
    writer.Write<uint8_t>(packet.version);
    writer.Write<uint8_t>(
        static_cast<uint8_t>(ToUnderlying(packet.m_ProtocolMessageType) << 4 | ToUnderlying(packet.kind)));
    writer.Write<uint16_t>(packet.segmentCount);
    writer.Write<uint8_t>(packet.extra);
    writer.Write<uint16_t>(packet.id);
    if (packet.version != 1) {
        writer.Write<QuorlCipher>(packet.cipher);
        if (!WriteAuthentication(writer, packet.authentication))
            return false;
    }
    if (!WriteText(writer, packet.m_Network))
        return false;
    writer.Write<uint8_t>(packet.m_ChannelID);
    writer.Write<uint16_t>(packet.m_SrcDevice);
    writer.Write<uint16_t>(packet.m_DestDevice);
    if (!WriteText(writer, packet.m_Method))
        return false;
    writer.Write<uint16_t>(static_cast<uint16_t>(packet.requestedLength));

    packet.payload = packet.room = packet.message->payload.subspan(writer.Written().size());
    return writer.Ok();
}

} // namespace

void QuorlLayer_Initialize(QuorlLayer& layer, wLinkLayer& link, QuorlLayer::PacketCallback onPacket)
{
    layer = {.link = &link, .onPacket = onPacket};
}

int QuorlLayer_CreatePacket(QuorlLayer& layer, QuorlDraft& packet, const QuorlPacket& header, size_t payloadLength)
{
    return QuorlLayer_CreateAuthenticatedPacket(layer, packet, header, payloadLength, {});
}

int QuorlLayer_CreateAuthenticatedPacket(QuorlLayer& layer, QuorlDraft& packet, const QuorlPacket& header,
                                         size_t payloadLength, const QuorlAuthentication& authentication)
{
    QuorlDraft draft{header};
    draft.version = layer.version;
    draft.authentication = BlockSize(authentication) > 0 ? authentication : QuorlAuthentication{};
    draft.requestedLength = payloadLength;

    const auto priority = draft.kind == QuorlPacketKind::Control ? wLinkPriority::Control : wLinkPriority::Data;
    draft.message = wLinkLayer_CreateMessage(*layer.link, HeaderSize(draft) + payloadLength, priority);
    if (!draft.message)
        return 1;
    if (!QuorlLayer_CreatePacketBuffer(draft))
        return 2;
    packet = std::move(draft);
    return 0;
}

void QuorlLayer_EnqueuePacket(QuorlLayer& layer, QuorlDraft& packet, wLinkStatusCallback onStatus)
{
    QuorlLayer_EnqueueMessage(layer, std::exchange(packet, {}).message, onStatus);
}

void QuorlLayer_EnqueueMessage(QuorlLayer& layer, wLinkReservation message, wLinkStatusCallback onStatus)
{
    wLinkLayer_EnqueueMessage(*layer.link, std::move(message), onStatus);
}

bool QuorlLayer_SendControl(QuorlLayer& layer, QuorlPacket header, Bytes payload)
{
    header.id = 1;
    header.kind = QuorlPacketKind::Control;
    header.extra = 1;
    QuorlDraft packet;
    if (QuorlLayer_CreatePacket(layer, packet, header, payload.size()) != 0)
        return false;
    QuorlLayer_AddBuffer(packet, payload);
    QuorlLayer_EnqueuePacket(layer, packet);
    return true;
}

void QuorlLayer_DisposePacket(QuorlDraft& packet)
{
    packet = {};
}

std::optional<QuorlPacket> QuorlLayer_Parse(Bytes message)
{
    ByteReader reader(message);
    QuorlPacket packet{.version = reader.Read<uint8_t>()};
    if (packet.version != 1 && packet.version != 2)
        return std::nullopt;

    const auto type = reader.Read<uint8_t>();
    packet.kind = static_cast<QuorlPacketKind>(type & 0x0f);
    packet.m_ProtocolMessageType = static_cast<QuorlProtocol>(type >> 4);
    packet.segmentCount = reader.Read<uint16_t>();
    packet.extra = reader.Read<uint8_t>();
    packet.id = reader.Read<uint16_t>();
    if (packet.version == 2) {
        packet.cipher = reader.Read<QuorlCipher>();
        packet.authentication = ReadAuthentication(reader);
    }
    if (!ReadText(reader, packet.m_Network))
        return std::nullopt;
    packet.m_ChannelID = reader.Read<uint8_t>();
    packet.m_SrcDevice = reader.Read<uint16_t>();
    packet.m_DestDevice = reader.Read<uint16_t>();
    if (!ReadText(reader, packet.m_Method))
        return std::nullopt;
    packet.payload = reader.Take(reader.Read<uint16_t>());
    return reader.Ok() ? std::optional(packet) : std::nullopt;
}

void QuorlLayer_MessageReceived(QuorlLayer& layer, Bytes message)
{
    if (layer.debug && !message.empty())
        wrintf("_Message->m_Data[0]: %u\r\n", message[0]);
    std::optional<QuorlPacket> packet = QuorlLayer_Parse(message);
    if (!packet)
        return;

    packet->receivedAt = SystemMonotonic();
    if (layer.debug) // On the wire both texts are terminated.
        wrintf("Packet: %u, %u, \"%s\"\r\n", ToUnderlying(packet->kind), ToUnderlying(packet->m_ProtocolMessageType),
               packet->m_Method.data());
    layer.onPacket(*packet);
}
