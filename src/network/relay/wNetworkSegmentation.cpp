#include "network/relay/wNetworkSegmentation.h"

#include "Libs/Clock.h"
#include "Libs/Log.h"
#include "Libs/Memory.h"

// Another network of this client answers before the send has returned, and a callback may free the channel. So a
// transfer enters its next state first, and sends or reports last.

namespace {

using Transfer = wNetworkTransfer;
using Direction = Transfer::Direction;
using State = Transfer::State;
using Kind = QuorlPacketKind;

constexpr std::string_view kMethod = "SEG";
constexpr uint8_t kRequestVersion = 2;
constexpr uint8_t kAnswerVersion = 1;
constexpr size_t kRequestSize = 6;
constexpr uint32_t kStepTimeoutSeconds = 10;
constexpr uint8_t kMaxRetries = 2;

/// How long a step is tried that cannot be sent. It outlasts a reconnection, but payloads do not pile up in an outage.
constexpr uint32_t kUnsentTimeoutSeconds = 60;

void Enter(Transfer& transfer, State state, TransferReason reason = TransferReason::None)
{
    transfer.state = state;
    transfer.reason = reason;
    transfer.time = SystemMonotonic();
}

bool IsOver(const Transfer& transfer)
{
    return transfer.state == State::Refused || transfer.state == State::TimedOut || transfer.state == State::Remove;
}

void Report(wNetworkChannel& channel, const Transfer& transfer, ChannelPacketStatus status,
            const QuorlPacket* reply = nullptr)
{
    const float progress = static_cast<float>(transfer.position) / static_cast<float>(transfer.data.m_DataSize) * 100;
    transfer.onStatus(*channel.network, {status, transfer.packetId, reply, progress, ToUnderlying(transfer.reason)});
}

// The sender's steps

Bytes NextSegment(const Transfer& transfer)
{
    const Bytes rest = transfer.data.Data().subspan(transfer.position);
    return rest.first(std::min(rest.size(), kSegmentSize));
}

/// Sends `packet` and waits in `waiting`. When it cannot be sent, the step is repeated on the next pass.
void SendAndWait(wNetworkChannel& channel, Transfer& transfer, QuorlDraft& packet, State waiting)
{
    const State step = transfer.state;
    const uint32_t since = transfer.time;
    const Weak<Transfer> alive = &transfer;
    Enter(transfer, waiting);
    if (wNetworkChannel_SendPacket(channel, packet) != 0 && alive && transfer.state == waiting) {
        transfer.state = step;
        transfer.time = since;
    }
}

void SendRequest(wNetworkChannel& channel, Transfer& transfer)
{
    QuorlDraft packet;
    if (wNetworkChannel_CreatePacketID(channel, packet, transfer.packetId, Kind::TransferRequest, transfer.extra,
                                       transfer.peer, kMethod, kRequestSize) != 0)
        return;
    QuorlLayer_AddUInt8(packet, kRequestVersion);
    QuorlLayer_AddUInt32(packet, transfer.data.m_DataSize);
    QuorlLayer_Add<Kind>(packet, transfer.kind);
    SendAndWait(channel, transfer, packet, State::AwaitAccept);
}

void SendSegment(wNetworkChannel& channel, Transfer& transfer)
{
    const Bytes segment = NextSegment(transfer);
    if (segment.empty())
        return Enter(transfer, State::Done);

    const size_t toCome = (transfer.data.m_DataSize - transfer.position + kSegmentSize - 1) / kSegmentSize;
    QuorlDraft packet;
    if (wNetworkChannel_CreateSegmentPacket(channel, packet, transfer.packetId,
                                            toCome > 1 ? Kind::Segment : transfer.kind, static_cast<uint16_t>(toCome),
                                            transfer.extra, transfer.peer, transfer.method,
                                            kSegmentHeaderSize + segment.size()) != 0)
        return;
    QuorlLayer_AddUInt32(packet, transfer.position);
    QuorlLayer_AddUInt16(packet, static_cast<uint16_t>(segment.size()));
    QuorlLayer_AddBuffer(packet, segment);
    SendAndWait(channel, transfer, packet, State::AwaitAck);
}

void RetrySegment(Transfer& transfer)
{
    if (transfer.retries >= kMaxRetries) {
        wrintf("Failed to send segment, does not try again!\r\n");
        return Enter(transfer, State::TimedOut, TransferReason::BrokenOff);
    }
    wrintf("Failed to send segment, trying again...\r\n");
    ++transfer.retries;
    Enter(transfer, State::SendSegment);
}

void End(wNetworkChannel& channel, Transfer& transfer, ChannelPacketStatus status, State next = State::Remove)
{
    Enter(transfer, next, transfer.reason);
    Report(channel, transfer, status);
}

void Step(wNetworkSegmentation& segmentation, Transfer& transfer)
{
    wNetworkChannel& channel = *segmentation.channel;
    const uint32_t waited = SystemMonotonic() - transfer.time;
    const bool overdue = waited >= kStepTimeoutSeconds;
    const bool sending = transfer.state == State::SendRequest || transfer.state == State::SendSegment;
    if (sending && waited >= kUnsentTimeoutSeconds)
        return Enter(transfer, State::TimedOut, TransferReason::BrokenOff);

    switch (transfer.state) {
    case State::SendRequest:
        return SendRequest(channel, transfer);
    case State::AwaitAccept:
        if (overdue)
            Enter(transfer, State::Refused, TransferReason::BrokenOff);
        return;
    case State::SendSegment:
        return SendSegment(channel, transfer);
    case State::AwaitAck:
        if (overdue)
            RetrySegment(transfer);
        return;
    case State::Receiving:
        if (overdue)
            Enter(transfer, State::TimedOut, TransferReason::BrokenOff);
        return;
    case State::Done:
        return End(channel, transfer, ChannelPacketStatus::Written,
                   QuorlPacketKind_IsRequest(transfer.kind) ? State::AwaitReply : State::Remove);
    case State::AwaitReply:
        if (waited >= transfer.replyTimeoutSeconds)
            Enter(transfer, State::TimedOut, TransferReason::NoReply);
        return;
    case State::Refused:
        return End(channel, transfer, ChannelPacketStatus::Refused);
    case State::TimedOut:
        return End(channel, transfer, ChannelPacketStatus::TimedOut);
    case State::Remove:
        LinkedList_Remove(segmentation.transfers, &transfer);
        return;
    }
}

// What the sender hears

Transfer* SenderFor(const wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    return wNetworkSegmentation_GetSegment(segmentation, Direction::Sending, packet.m_SrcDevice, packet.id);
}

/// Reads the head of an answer, and returns whether it says "go on". One that refuses fails the transfer.
[[nodiscard]] bool ReadGoAhead(Transfer& transfer, ByteReader& answer, const char* unknownVersionText)
{
    const auto version = answer.Read<uint8_t>();
    const auto status = answer.Read<TransferReason>();
    if (!answer.Ok())
        return false;
    if (version != kAnswerVersion) {
        wrintf("%s", unknownVersionText);
        Enter(transfer, State::Refused, TransferReason::UnknownAnswerVersion);
        return false;
    }
    if (status != TransferReason::None) {
        wrintf("Failed to send segmented packet, receiver responded with: %u\r\n", ToUnderlying(status));
        Enter(transfer, State::Refused, status);
        return false;
    }
    return true;
}

void TakeAccept(wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    Transfer* transfer = SenderFor(segmentation, packet);
    if (!transfer)
        return wrintf("Received unknown segment response ID!\r\n");
    ByteReader answer(packet.payload);
    if (transfer->state == State::AwaitAccept &&
        ReadGoAhead(*transfer, answer, "Received unknown segment response verison!"))
        Enter(*transfer, State::SendSegment);
}

void TakeAck(wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    Transfer* transfer = SenderFor(segmentation, packet);
    if (!transfer)
        return wrintf("Received unknown segment safe response ID (%u)!\r\n", packet.id);
    ByteReader answer(packet.payload);
    if (!ReadGoAhead(*transfer, answer, "Received unknown segment sage response verison!"))
        return;

    // Counting anything but the segment in flight would skip data.
    const auto length = answer.Read<uint16_t>();
    if (transfer->state != State::AwaitAck || length != NextSegment(*transfer).size())
        return;
    transfer->position += length;
    transfer->retries = 0;
    Enter(*transfer, State::SendSegment);
    Report(*segmentation.channel, *transfer, ChannelPacketStatus::Progress);
}

/// Returns whether the packet is the reply to a segmented request. Each side counts its ids for itself, so the kinds
/// must fit as well.
[[nodiscard]] bool TakeReply(wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    Transfer* request = SenderFor(segmentation, packet);
    if (!request || !QuorlPacketKind_IsRequest(request->kind) || !QuorlPacketKind_IsReply(packet.kind))
        return false;
    Enter(*request, State::Remove);
    Report(*segmentation.channel, *request, ChannelPacketStatus_OfReply(packet.kind), &packet);
    return true;
}

// The receiver

Transfer* ReceiverFor(const wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    return wNetworkSegmentation_GetSegment(segmentation, Direction::Receiving, packet.m_SrcDevice, packet.id);
}

/// A lost answer is covered by the sender's time-out.
void Answer(wNetworkChannel& channel, const QuorlPacket& packet, Kind kind, TransferReason status, Bytes detail = {})
{
    QuorlDraft answer;
    if (wNetworkChannel_CreatePacketID(channel, answer, packet.id, kind, packet.extra, packet.m_SrcDevice, kMethod,
                                       2 + detail.size()) != 0)
        return;
    QuorlLayer_AddUInt8(answer, kAnswerVersion);
    QuorlLayer_Add<TransferReason>(answer, status);
    QuorlLayer_AddBuffer(answer, detail);
    wNetworkChannel_SendPacket(channel, answer);
}

/// A transfer with a payload of `size` zeros; empty without memory.
Owned<Transfer> MakeTransfer(const QuorlPacket& packet, Direction direction, size_t size)
{
    auto transfer = MakeOwned<Transfer>();
    if (!transfer || Buffer_Allocate(transfer->data, size, false) != 0 ||
        Buffer_ForwardWrite(transfer->data, size) != 0)
        return nullptr;
    transfer->direction = direction;
    transfer->peer = direction == Direction::Sending ? packet.m_DestDevice : packet.m_SrcDevice;
    transfer->packetId = packet.id;
    transfer->extra = packet.extra;
    return transfer;
}

TransferReason StartReceiving(wNetworkSegmentation& segmentation, const QuorlPacket& request, uint32_t total, Kind kind)
{
    if (total == 0)
        return TransferReason::Empty;

    // A peer that starts over must not fill the buffer of its earlier attempt.
    LinkedList_Remove(segmentation.transfers, ReceiverFor(segmentation, request));
    Owned<Transfer> transfer = MakeTransfer(request, Direction::Receiving, total);
    if (!transfer)
        return TransferReason::NoMemory;
    transfer->kind = kind;
    Enter(*transfer, State::Receiving);
    return LinkedList_AddLast(segmentation.transfers, std::move(transfer)) == 0 ? TransferReason::None
                                                                                : TransferReason::NoMemory;
}

void TakeRequest(wNetworkSegmentation& segmentation, const QuorlPacket& packet)
{
    ByteReader reader(packet.payload);
    if (reader.Read<uint8_t>() != kRequestVersion && reader.Ok()) {
        wrintf("Received unknown segment request verison!\r\n");
        return Answer(*segmentation.channel, packet, Kind::TransferReply, TransferReason::UnknownRequestVersion);
    }
    const auto total = reader.Read<uint32_t>();
    const auto kind = reader.Read<Kind>();
    if (reader.Ok())
        Answer(*segmentation.channel, packet, Kind::TransferReply, StartReceiving(segmentation, packet, total, kind));
}

/// A segment may repeat what has come, but leave no gap, and the last one must complete the payload.
bool Fits(const Transfer& transfer, uint64_t offset, uint64_t length, bool last)
{
    const uint64_t received = std::max<uint64_t>(transfer.position, offset + length);
    const uint64_t total = transfer.data.m_DataSize;
    return offset <= transfer.position && (last ? received == total : received <= total);
}

/// Returns whether the packet is taken.
[[nodiscard]] bool TakeSegment(wNetworkSegmentation& segmentation, Transfer& transfer, QuorlPacket& packet,
                               Buffer& storage)
{
    ByteReader reader(packet.payload);
    const auto offset = reader.Read<uint32_t>();
    const auto length = reader.Read<uint16_t>();
    if (!reader.Ok())
        return true;

    const Bytes data = reader.Take(length);
    const bool last = packet.kind != Kind::Segment;
    if (!reader.Ok() || !Fits(transfer, offset, length, last)) {
        wrintf("Segment buffer overrun detected and avoided!\r\n");
        Enter(transfer, State::Refused, TransferReason::BrokenOff);
        Answer(*segmentation.channel, packet, Kind::SegmentAck, TransferReason::BrokenOff);
        return false;
    }

    Memory_Copy(transfer.data.Data().subspan(offset), data);
    transfer.position = std::max<uint32_t>(transfer.position, offset + length);
    Enter(transfer, last ? State::Remove : State::Receiving);
    if (last) {
        storage = std::move(transfer.data);
        packet.payload = storage.Data();
    }
    const Weak<wNetworkChannel> channel = segmentation.channel;
    Answer(*channel, packet, Kind::SegmentAck, TransferReason::None, ToBigEndian(length));
    return !last || !channel || TakeReply(segmentation, packet);
}

} // namespace

int wNetworkSegmentation_Initialize(wNetworkSegmentation& segmentation, wNetworkChannel& channel)
{
    segmentation.channel = &channel;
    return LinkedList_Initialize(segmentation.transfers);
}

int wNetworkSegmentation_InitializePtr(wNetworkChannel& channel, Owned<wNetworkSegmentation>& out)
{
    return InitializePtr<wNetworkSegmentation_Initialize>(out, channel);
}

void wNetworkSegmentation_Dispose(wNetworkSegmentation& segmentation)
{
    LinkedList_Dispose(segmentation.transfers);
}

void wNetworkSegmentation_DisposePtr(Owned<wNetworkSegmentation>& segmentation)
{
    DisposePtr<wNetworkSegmentation_Dispose>(segmentation);
}

int wNetworkSegmentation_SendPacket(wNetworkSegmentation& segmentation, const QuorlDraft& packet,
                                    ChannelPacketCallback onStatus, uint32_t timeoutSeconds)
{
    Owned<Transfer> transfer = MakeTransfer(packet, Direction::Sending, packet.requestedLength);
    if (!transfer)
        return -1;
    Memory_Copy(transfer->data.Data(), packet.payload.first(packet.requestedLength));
    transfer->kind = packet.kind;
    transfer->method = packet.m_Method;
    transfer->onStatus = onStatus;
    transfer->replyTimeoutSeconds = std::max<uint32_t>(timeoutSeconds, 1);
    Enter(*transfer, State::SendRequest);
    return LinkedList_AddLast(segmentation.transfers, std::move(transfer)) == 0 ? 0 : -2;
}

bool wNetworkSegmentation_PacketReceived(wNetworkSegmentation& segmentation, QuorlPacket& packet, Buffer& storage)
{
    switch (packet.kind) {
    case Kind::TransferRequest:
        TakeRequest(segmentation, packet);
        return true;
    case Kind::TransferReply:
        TakeAccept(segmentation, packet);
        return true;
    case Kind::SegmentAck:
        TakeAck(segmentation, packet);
        return true;
    default:
        break;
    }

    const bool isSegment = packet.kind == Kind::Segment ? packet.segmentCount > 1 : packet.segmentCount == 1;
    if (Transfer* transfer = isSegment ? ReceiverFor(segmentation, packet) : nullptr)
        return TakeSegment(segmentation, *transfer, packet, storage);
    return packet.segmentCount <= 1 && TakeReply(segmentation, packet);
}

void wNetworkSegmentation_Work(wNetworkSegmentation& segmentation)
{
    for (Transfer& transfer : segmentation.transfers)
        Step(segmentation, transfer);
}

wNetworkTransfer* wNetworkSegmentation_GetSegment(const wNetworkSegmentation& segmentation, Direction direction,
                                                  uint16_t peer, uint16_t packetId)
{
    return LinkedList_Find(segmentation.transfers, [&](const Transfer& transfer) {
        return transfer.direction == direction && transfer.peer == peer && transfer.packetId == packetId &&
               !IsOver(transfer);
    });
}
