#include "network/relay/wNetworkChannel.h"

#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "Libs/wString.h"
#include "network/relay/ChannelCipher.h"
#include "network/relay/wNetworkLayer.h"
#include "network/relay/wNetworkSegmentation.h"

namespace {

using State = wNetworkChannel::State;
using Pending = wNetworkChannel::Pending;
using Kind = QuorlPacketKind;

/// Queues a request about the port, and waits for its confirmation in `next`.
int SendControl(wNetworkChannel& channel, std::string_view method, State next)
{
    const wNetworkSubLayer& network = *channel.network;
    const QuorlPacket header{.m_ProtocolMessageType = QuorlProtocol::ChannelControl,
                             .m_Network = network.name,
                             .m_ChannelID = channel.port,
                             .m_SrcDevice = network.deviceId,
                             .m_Method = method};
    if (!QuorlLayer_SendControl(*network.layer->codec, header))
        return 1;
    channel.state = next;
    return 0;
}

bool IsEncrypted(const wNetworkChannel& channel, size_t payloadLength)
{
    return channel.cipher == QuorlCipher::Aes128 && payloadLength > 0;
}

size_t RoomFor(const wNetworkChannel& channel, size_t payloadLength)
{
    return IsEncrypted(channel, payloadLength) ? ChannelCipher_Size(payloadLength) : payloadLength;
}

// Pending packets

/// Null without memory.
Pending* AddPending(wNetworkChannel& channel, const QuorlDraft& packet, ChannelPacketCallback onStatus,
                    uint32_t timeoutSeconds)
{
    auto pending = MakeOwned<Pending>();
    if (!pending)
        return nullptr;
    pending->channel = &channel;
    pending->kind = packet.kind;
    pending->packetId = packet.id;
    pending->onStatus = onStatus;
    pending->deadline = uint64_t{SystemMonotonic()} + timeoutSeconds;
    pending->message = packet.message.get();
    return LinkedList_AddLast(channel.pending, std::move(pending)) == 0 ? LinkedList_GetLast(channel.pending) : nullptr;
}

bool Report(const Pending& pending, ChannelPacketStatus status, const QuorlPacket* reply = nullptr)
{
    return pending.onStatus(*pending.channel->network, {status, pending.packetId, reply});
}

/// The last report. The record leaves the list first, since the callback may do anything to the channel.
void Finish(Pending& pending, ChannelPacketStatus status, const QuorlPacket* reply = nullptr)
{
    const Owned<Pending> removed = LinkedList_Remove(pending.channel->pending, &pending);
    Report(*removed, status, reply);
}

void wNetworkChannel_OnMessageStatus(Pending& pending, wLinkStatus linkStatus)
{
    const auto status = linkStatus == wLinkStatus::Started   ? ChannelPacketStatus::Started
                        : linkStatus == wLinkStatus::Written ? ChannelPacketStatus::Written
                                                             : ChannelPacketStatus::Failed;
    if (status == ChannelPacketStatus::Started || QuorlPacketKind_IsRequest(pending.kind))
        Report(pending, status);
    else
        Finish(pending, status);
}

/// Returns whether a request was waiting for `reply`. A reply of ours carries the peer's id, and waits for nothing.
[[nodiscard]] bool TakeReply(wNetworkChannel& channel, const QuorlPacket& reply)
{
    const Weak<Pending> pending = LinkedList_Find(channel.pending, [&](const Pending& sent) {
        return sent.packetId == reply.id && !QuorlPacketKind_IsReply(sent.kind);
    });
    if (!pending)
        return false;

    const ChannelPacketStatus status = ChannelPacketStatus_OfReply(reply.kind);
    if (reply.kind == Kind::Confirmation || reply.kind == Kind::Reply)
        Finish(*pending, status, &reply);
    else if (Report(*pending, status, &reply) && pending)
        LinkedList_Remove(channel.pending, pending.Get());
    return true;
}

// Received packets

/// Answers every request but a confirmed one. Channel control is never encrypted, so this goes past the channel's own
/// builders.
void AnswerDiscover(wNetworkChannel& channel, const QuorlPacket& request)
{
    const std::string_view utilizer(channel.utilizer.data(), channel.utilizer.size());
    QuorlDraft reply;
    if (request.kind == Kind::ConfirmedRequest ||
        wNetworkSubLayer_CreateResponse(*channel.network, reply, request, 1 + utilizer.size()) != 0)
        return;
    QuorlLayer_AddUInt8(reply, static_cast<uint8_t>(utilizer.size()));
    QuorlLayer_AddString(reply, utilizer);
    wNetworkSubLayer_SendPacket(*channel.network, reply);
}

/// Returns whether the packet passes the channel's cipher. A decrypted payload lives in `storage`.
[[nodiscard]] bool Admit(const wNetworkChannel& channel, QuorlPacket& packet, Buffer& storage)
{
    if (packet.cipher != channel.cipher)
        return packet.kind == Kind::Confirmation;
    if (!IsEncrypted(channel, packet.payload.size()))
        return true;
    const std::optional<Bytes> plaintext = ChannelCipher_Decrypt(channel.key, packet.payload, storage);
    packet.payload = plaintext.value_or(Bytes());
    return plaintext.has_value();
}

bool FillAndSend(wNetworkChannel& channel, QuorlDraft& packet, std::string_view payload)
{
    QuorlLayer_AddString(packet, payload);
    return wNetworkChannel_SendPacket(channel, packet) == 0;
}

} // namespace

wNetworkChannel::wNetworkChannel() = default;
wNetworkChannel::~wNetworkChannel() = default;

wNetworkChannel::Pending::~Pending()
{
    if (message)
        message->onStatus = {}; // The packet still goes out, but has nobody to report to.
}

// Life cycle

int wNetworkChannel_Initiate(wNetworkSubLayer& network, uint8_t slot, uint8_t port,
                             wNetworkChannel::ListeningCallback onListening, wNetworkChannel::PacketCallback onPacket,
                             Owned<wNetworkChannel>& out)
{
    auto channel = MakeOwned<wNetworkChannel>();
    if (!channel || wNetworkSegmentation_InitializePtr(*channel, channel->segmentation) != 0)
        return -1;
    channel->network = &network;
    channel->slot = slot;
    channel->port = port;
    wNetworkChannel_Reset(*channel, onListening, onPacket);
    out = std::move(channel);
    return 0;
}

void wNetworkChannel_Reset(wNetworkChannel& channel, wNetworkChannel::ListeningCallback onListening,
                           wNetworkChannel::PacketCallback onPacket)
{
    wNetworkChannel_ClearUtilizer(channel);
    channel.state = State::ToListen;
    channel.firstTime = true;
    channel.leaving = false;
    channel.cipher = QuorlCipher::Plain;
    Wipe(channel.key);
    channel.onListening = onListening;
    channel.onPacket = onPacket;
}

void wNetworkChannel_Dispose(Owned<wNetworkChannel> channel)
{
    if (!channel)
        return;
    channel->ReleaseWatchers();

    // Only those that wait now: a callback that answers a failure by sending again would never let this end.
    for (int left = channel->pending.m_Count; left > 0 && channel->pending.m_Count > 0; --left)
        Finish(*LinkedList_GetFirst(channel->pending), ChannelPacketStatus::Failed);
    wNetworkSegmentation_DisposePtr(channel->segmentation);
}

void wNetworkChannel_SetUtilizer(wNetworkChannel& channel, std::string_view uuidText,
                                 wNetworkChannel::PacketCallback onPacket)
{
    channel.utilizer = {};
    uuidText.copy(channel.utilizer.data(), channel.utilizer.size());
    channel.onPacket = onPacket;
}

void wNetworkChannel_ClearUtilizer(wNetworkChannel& channel)
{
    channel.onListening = {};
    channel.onPacket = {};
    wNetworkChannel_ClearPacketBuffer(channel);
    for (wNetworkTransfer& transfer : channel.segmentation->transfers)
        transfer.onStatus = {};
}

void wNetworkChannel_ClearPacketBuffer(wNetworkChannel& channel)
{
    LinkedList_Clear(channel.pending);
}

int wNetworkChannel_SetupEncryption(wNetworkChannel& channel, QuorlCipher cipher, Bytes secret)
{
    if (cipher == QuorlCipher::Plain) {
        if (channel.cipher != QuorlCipher::Plain)
            wrintf("%s(%u) is not encrypted anymore!\r\n", channel.network->name.c_str(), channel.port);
        Wipe(channel.key);
    } else if (cipher != QuorlCipher::Aes128) {
        return -2;
    } else if (secret.empty()) {
        return 1;
    } else {
        MD5Context digest;
        MD5_Update(digest, secret);
        MD5_Final(channel.key, digest);
    }
    channel.cipher = cipher;
    return 0;
}

// Listening

int wNetworkChannel_Register(wNetworkChannel& channel)
{
    return channel.state == State::ToListen ? SendControl(channel, "LISTEN", State::ListenSent) : 0;
}

int wNetworkChannel_UnRegister(wNetworkChannel& channel)
{
    const bool listening = channel.state == State::Listening || channel.state == State::UnlistenWanted;
    return listening ? SendControl(channel, "UNLISTEN", State::UnlistenSent) : 0;
}

void wNetworkChannel_Registered(wNetworkChannel& channel)
{
    if (channel.leaving) {
        if (channel.state != State::UnlistenSent)
            wNetworkChannel_Unlisten(channel);
        return;
    }
    channel.state = State::Listening;
    if (std::exchange(channel.firstTime, false))
        channel.onListening(channel, true);
}

bool wNetworkChannel_Unregistered(wNetworkChannel& channel)
{
    if (channel.state == State::UnlistenSent)
        return true;
    channel.state = State::ToListen;
    return false;
}

void wNetworkChannel_Unlisten(wNetworkChannel& channel)
{
    channel.leaving = true;
    channel.state = State::UnlistenWanted;
    if (channel.network->state == wNetworkSubLayer::State::Registered)
        channel.network->timer = 0;
}

// Building

int wNetworkChannel_CreatePacket(wNetworkChannel& channel, QuorlDraft& packet, QuorlPacketKind kind, uint8_t extra,
                                 uint16_t destination, std::string_view method, size_t payloadLength)
{
    return wNetworkChannel_CreatePacketID(channel, packet, channel.network->nextPacketId++, kind, extra, destination,
                                          method, payloadLength);
}

int wNetworkChannel_CreatePacketID(wNetworkChannel& channel, QuorlDraft& packet, uint16_t id, QuorlPacketKind kind,
                                   uint8_t extra, uint16_t destination, std::string_view method, size_t payloadLength)
{
    return wNetworkChannel_CreateSegmentPacket(channel, packet, id, kind, 0, extra, destination, method, payloadLength);
}

int wNetworkChannel_CreateSegmentPacket(wNetworkChannel& channel, QuorlDraft& packet, uint16_t id, QuorlPacketKind kind,
                                        uint16_t segmentCount, uint8_t extra, uint16_t destination,
                                        std::string_view method, size_t payloadLength)
{
    const QuorlPacket header{.id = id,
                             .kind = kind,
                             .m_ProtocolMessageType = QuorlProtocol::ChannelData,
                             .cipher = channel.cipher,
                             .segmentCount = segmentCount,
                             .extra = extra,
                             .m_ChannelID = channel.port,
                             .m_DestDevice = destination,
                             .m_Method = method};
    const int result = wNetworkSubLayer_CreatePacket(*channel.network, packet, header, RoomFor(channel, payloadLength));
    if (result == 0)
        packet.requestedLength = payloadLength;
    return result;
}

int wNetworkChannel_CreateResponse(wNetworkChannel& channel, QuorlDraft& packet, const QuorlPacket& request,
                                   size_t payloadLength)
{
    const int result =
        wNetworkSubLayer_CreateResponse(*channel.network, packet, request, RoomFor(channel, payloadLength));
    if (result == 0)
        packet.requestedLength = payloadLength;
    return result;
}

int wNetworkChannel_CreateJSONPacket(wNetworkChannel& channel, QuorlDraft& packet, QuorlPacketKind kind, uint8_t extra,
                                     uint16_t destination, std::string_view method, const wString& json)
{
    const std::string_view terminated(json.CString(), json.length + 1);
    if (wNetworkChannel_CreatePacket(channel, packet, kind, extra, destination, method, terminated.size()) != 0)
        return -1;
    QuorlLayer_AddString(packet, terminated);
    return 0;
}

int wNetworkChannel_ParkPacket(wNetworkChannel& channel, const QuorlPacket& saved, QuorlDraft& packet)
{
    if (wNetworkChannel_CreatePacketID(channel, packet, saved.id, saved.kind, saved.extra, saved.m_DestDevice,
                                       saved.m_Method, saved.payload.size()) != 0)
        return -1;
    QuorlLayer_AddBuffer(packet, saved.payload);
    return 0;
}

void wNetworkChannel_CancelPacket(QuorlDraft& packet)
{
    QuorlLayer_DisposePacket(packet);
}

// Sending and receiving

int wNetworkChannel_SendPacket(wNetworkChannel& channel, QuorlDraft& packet, ChannelPacketCallback onStatus,
                               uint32_t timeoutSeconds)
{
    QuorlDraft sent = std::exchange(packet, {});
    if (!sent.message)
        return -1;
    if (sent.payload.size() - sent.room.size() > sent.requestedLength)
        return -3;
    if (sent.kind != Kind::Segment && sent.requestedLength > kMaxUnsegmentedPayload)
        return wNetworkSegmentation_SendPacket(*channel.segmentation, sent, onStatus, timeoutSeconds);

    if (IsEncrypted(channel, sent.requestedLength) &&
        !ChannelCipher_Encrypt(channel.key, sent.message->payload.last(sent.payload.size()), sent.requestedLength))
        return -2;

    const Weak<Pending> pending = onStatus ? AddPending(channel, sent, onStatus, timeoutSeconds) : nullptr;
    if (onStatus && !pending)
        return -1;
    const int result = wNetworkSubLayer_SendPacket(*channel.network, sent);

    // Not sooner: another network of this client may have answered already, which ends the record.
    if (pending && pending->message)
        pending->message->onStatus = Bind<wNetworkChannel_OnMessageStatus>(*pending);
    return result;
}

bool wNetworkChannel_Respond(wNetworkChannel& channel, const QuorlPacket& request, std::string_view payload)
{
    QuorlDraft reply;
    return wNetworkChannel_CreateResponse(channel, reply, request, payload.size()) == 0 &&
           FillAndSend(channel, reply, payload);
}

bool wNetworkChannel_Notify(wNetworkChannel& channel, std::string_view method, std::string_view payload)
{
    QuorlDraft packet;
    return wNetworkChannel_CreatePacket(channel, packet, Kind::NetworkNotification, 0, 0, method, payload.size()) ==
               0 &&
           FillAndSend(channel, packet, payload);
}

void wNetworkChannel_Work(wNetworkChannel& channel)
{
    const Weak<wNetworkChannel> alive = &channel;
    for (Pending& pending : channel.pending) {
        if (pending.deadline < SystemMonotonic())
            Finish(pending, ChannelPacketStatus::TimedOut);
    }
    if (alive)
        wNetworkSegmentation_Work(*channel.segmentation);
}

void wNetworkChannel_PacketReceived(wNetworkChannel& channel, const QuorlPacket& received)
{
    if (received.m_ProtocolMessageType == QuorlProtocol::ChannelControl) {
        if (received.m_Method == "DISCOVER")
            AnswerDiscover(channel, received);
        return;
    }

    const Weak<wNetworkChannel> alive = &channel;
    QuorlPacket packet = received; // Other networks may be handed the same one.
    Buffer storage;
    if (!Admit(channel, packet, storage))
        return;
    if (wNetworkSegmentation_PacketReceived(*channel.segmentation, packet, storage) || !alive)
        return;
    if (QuorlPacketKind_IsReply(packet.kind) && TakeReply(channel, packet))
        return;

    channel.onPacket(channel, packet);
    if (alive && packet.kind == Kind::ConfirmedRequest)
        wNetworkChannel_Respond(channel, packet, {});
}
