#include "wcom/wComLink.h"

#include "Libs/Crc.h"
#include "Libs/Memory.h"

#include <cstdio>

namespace {

using Kind = wComLinkFrame::Kind;
using Receive = wComLink::Receive;

constexpr uint64_t kDeadPeerMs = 6000; ///< Also the pause after a failed connect.
constexpr uint64_t kPollMs = 1000;
constexpr uint64_t kGrantMs = 1000;
constexpr uint64_t kStatisticsMs = 1000;
constexpr size_t kReadSize = 512;

/// A peer that has closed altogether answers the first frame after its end with a reset, which fails a later write:
/// on loopback the second at once, over a network the next one after the round trip.
constexpr uint8_t kEndProbes = 2;

constexpr size_t kHeaderSize = wComLinkFrame::kHeaderSize;
constexpr size_t kCrcSize = wComLinkFrame::kCrcSize;

// The header and the payload are blocks of the same shape: bytes, then their CRC.

MutableBytes HeaderBlock(wComLinkFrame& frame)
{
    return std::span(frame.wire).first(kHeaderSize);
}

MutableBytes PayloadBlock(wComLinkFrame& frame)
{
    return std::span(frame.wire).subspan(kHeaderSize, frame.length + kCrcSize);
}

uint16_t CrcOf(Bytes block)
{
    return crc16(0xFFFF, block.first(block.size() - kCrcSize));
}

void Seal(MutableBytes block)
{
    Memory_UInt16ToBuffer(CrcOf(block), block.last(kCrcSize));
}

bool IsIntact(Bytes block)
{
    return FromBytes<uint16_t>(block.last(kCrcSize)) == CrcOf(block);
}

uint16_t WireSize(size_t payloadLength)
{
    return static_cast<uint16_t>(payloadLength == 0 ? kHeaderSize : kHeaderSize + payloadLength + kCrcSize);
}

// Receiving

void Hunt(wComLink& link)
{
    wComLink_ResetBuffer(link.rx);
    link.receiveState = Receive::Hunting;
}

void DropDamaged(wComLink& link)
{
    ++link.rx.counters.errors;
    Hunt(link);
}

void Deliver(wComLink& link, MutableBytes payload, MonotonicMs now)
{
    ++link.rx.counters.frames;
    ComMessage message;
    Buffer_Set(message.body, payload);
    (void)Buffer_ForwardWrite(message.body, payload.size());
    if (const int result = link.m_FuncOut.received(message, now); result < 0)
        std::printf("_wComLink->m_FuncOut.received: %i\r\n", result);
}

void CompleteFrame(wComLink& link, MonotonicMs now)
{
    const Kind kind = link.rx.kind;
    const MutableBytes payload = link.rx.PayloadRoom().first(link.rx.length);
    link.deadline = now + kDeadPeerMs;
    Hunt(link); // Now, since the link may not outlive the delivery.

    if (kind == Kind::Data) {
        Deliver(link, payload, now);
    } else if (kind == Kind::Request) {
        link.peerUsesFlowControl = true;
        link.handshake.peerWantsGrant = true;
    } else if (kind == Kind::Grant) {
        link.handshake.grantHeld = true;
        link.handshake.grantDeadline = now + kGrantMs;
    }
}

void EndHeader(wComLink& link, MonotonicMs now)
{
    if (!IsIntact(HeaderBlock(link.rx)))
        return DropDamaged(link);

    const auto length = FromBytes<uint16_t>(HeaderBlock(link.rx).subspan(1));
    if (length > std::min(link.m_MaxSize, kComMaxPayload)) {
        std::printf("Warning! wComLink RX exceeded _wComLink->m_MaxSize (%i)! > %u\r\n", link.m_MaxSize, length);
        return Hunt(link);
    }
    link.rx.length = length;
    link.receiveState = Receive::Payload;
    if (length == 0)
        CompleteFrame(link, now);
}

void EndPayload(wComLink& link, MonotonicMs now)
{
    if (IsIntact(PayloadBlock(link.rx)))
        CompleteFrame(link, now);
    else
        DropDamaged(link);
}

void StartFrame(wComLink& link, Kind kind)
{
    if (kind != Kind::Data && kind != Kind::Poll && kind != Kind::Request && kind != Kind::Grant)
        return Hunt(link);
    link.rx.kind = kind;
    link.receiveState = Receive::Header;
}

void ReceiveByte(wComLink& link, uint8_t byte, MonotonicMs now)
{
    wComLinkFrame& frame = link.rx;
    frame.wire[frame.cursor++] = byte;

    switch (link.receiveState) {
    case Receive::Hunting:
        StartFrame(link, Kind{byte});
        break;
    case Receive::Header:
        if (frame.cursor == kHeaderSize)
            EndHeader(link, now);
        break;
    case Receive::Payload:
        if (frame.cursor == WireSize(frame.length))
            EndPayload(link, now);
        break;
    }
}

// Sending

void PrepareSignal(wComLink& link, Kind kind, MonotonicMs now)
{
    wComLink_ResetBuffer(link.tx);
    wComLink_PrepareBuffer(link.tx, kind);
    link.nextPoll = now + kPollMs;
}

/// Returns whether the link still lives.
bool PrepareData(wComLink& link, MonotonicMs now)
{
    wComLink_ResetBuffer(link.tx);
    ComMessage message;
    Buffer_Set(message.body, link.tx.PayloadRoom());

    const Weak<wComLink> alive = &link;
    if (link.m_FuncOut.next(message, now) != 1 || !alive)
        return alive;

    link.tx.length = static_cast<uint16_t>(message.body.m_DataSize);
    wComLink_PrepareBuffer(link.tx, Kind::Data);
    link.nextPoll = now + kPollMs;
    link.handshake.waitingForGrant = false;
    link.handshake.grantHeld = false;
    link.handshake.grantDeadline = now + kGrantMs;
    return true;
}

/// Each grant is good for one data frame.
void PrepareWithFlowControl(wComLink& link, MonotonicMs now)
{
    wComLink::Handshake& handshake = link.handshake;
    const bool expired = now >= handshake.grantDeadline;

    if (now >= link.nextPoll) {
        // A second of silence: the handshake starts over. Such a peer is never polled.
        link.nextPoll = now + kPollMs;
        handshake = {};
    } else if (handshake.peerWantsGrant) {
        handshake.peerWantsGrant = false;
        PrepareSignal(link, Kind::Grant, now);
    } else if (handshake.grantHeld) {
        if (expired)
            handshake = {};
        PrepareData(link, now);
    } else if (handshake.waitingForGrant) {
        handshake.waitingForGrant = !expired;
    } else {
        handshake = {.waitingForGrant = true, .grantDeadline = now + kGrantMs};
        PrepareSignal(link, Kind::Request, now);
    }
}

void PrepareNextFrame(wComLink& link, MonotonicMs now)
{
    if (link.peerUsesFlowControl)
        PrepareWithFlowControl(link, now);
    else if (now >= link.nextPoll)
        PrepareSignal(link, Kind::Poll, now);
    else if (PrepareData(link, now) && !link.tx.ready && link.probes > 0)
        PrepareSignal(link, Kind::Poll, now);
}

// The connection

void Disconnect(wComLink& link)
{
    // Half a frame of this connection must not run into the next one.
    Hunt(link);
    wComLink_ResetBuffer(link.tx);
    link.up = false;
    link.peerFinished = false;
    link.probes = 0;
    if (const int result = link.channel.disconnect(); result < 0)
        std::printf("_wComLink->m_Disconnect: %i\r\n", result);
}

/// Nothing more is read or sent on it. The deadline stays, so a peer that refuses or drops every connection is asked no
/// more often than a silent one.
void DropIfClosed(wComLink& link)
{
    if (link.channel.closed())
        Disconnect(link);
}

/// A peer that has only stopped sending may still wait for answers: the link goes on sending, and no longer reads.
void NoteEmptyRead(wComLink& link)
{
    DropIfClosed(link);
    if (!link.up || !link.channel.finished())
        return;
    link.peerFinished = true;
    link.probes = kEndProbes;
}

void Reconnect(wComLink& link, MonotonicMs now)
{
    link.handshake = {};
    if (link.up)
        Disconnect(link);
    if (!link.channel.connect)
        return;

    const int result = link.channel.connect(now);
    if (result == wComLinkChannel::kConnecting)
        return;
    link.deadline = now + kDeadPeerMs;
    if (result == 0)
        link.up = true;
    else
        Disconnect(link);
}

void RollStatistics(wComLink& link, MonotonicMs now)
{
    link.statisticsDeadline = now + kStatisticsMs;
    link.rx.lastSecond = std::exchange(link.rx.counters, {});
    link.tx.lastSecond = std::exchange(link.tx.counters, {});
    if (link.printStatistics)
        std::printf("RX:%ub %uE TX:%ub     \r\n", link.rx.lastSecond.bytes, link.rx.lastSecond.errors,
                    link.tx.lastSecond.bytes);
}

} // namespace

void wComLink_ResetBuffer(wComLinkFrame& frame)
{
    frame.ready = false;
    frame.kind = Kind::None;
    frame.cursor = 0;
    frame.length = 0;
}

void wComLink_PrepareBuffer(wComLinkFrame& frame, Kind kind)
{
    frame.length = std::min<uint16_t>(frame.length, kComMaxPayload);
    ByteWriter header(HeaderBlock(frame));
    header.Write<Kind>(kind);
    header.Write<uint16_t>(frame.length);
    Seal(HeaderBlock(frame));
    if (frame.length > 0)
        Seal(PayloadBlock(frame));

    frame.kind = kind;
    frame.length = WireSize(frame.length);
    frame.cursor = 0;
    frame.ready = true;
}

int wComLink_Initialize(wComLink& link, const wComLinkChannel& channel)
{
    const MonotonicMs now = SystemMonotonicMS();
    static_cast<wComLinkState&>(link) = {.channel = channel};
    link.up = !link.channel.connect;
    link.deadline = link.up ? now + kDeadPeerMs : 0;
    link.nextPoll = now;
    return 0;
}

int wComLink_InitializePtr(const wComLinkChannel& channel, Owned<wComLink>& out)
{
    return InitializePtr<wComLink_Initialize>(out, channel);
}

int wComLink_GetMaxSize(wComLink& link, ComMessage& message)
{
    return link.m_FuncMax.MaxSizeOr(link.m_MaxSize, message);
}

void wComLink_Work(wComLink& link, MonotonicMs now)
{
    if (now >= link.statisticsDeadline)
        RollStatistics(link, now);

    if (!link.rx.enabled && !link.tx.enabled) {
        if (link.up)
            Disconnect(link);
        return;
    }
    if (now >= link.deadline)
        Reconnect(link, now);
    if (!link.up)
        return;

    const Weak<wComLink> alive = &link;
    if (link.rx.enabled && !link.peerFinished)
        wComLink_ProcessRead(link, now);
    if (!alive || !link.up || !link.tx.enabled)
        return;
    if (!link.tx.ready)
        PrepareNextFrame(link, now);
    if (alive)
        wComLink_ProcessWrite(link, now);
}

void wComLink_ProcessRead(wComLink& link, MonotonicMs now)
{
    ++link.rx.counters.calls;
    std::array<uint8_t, kReadSize> chunk;
    const int count = link.channel.read(chunk);
    if (count <= 0)
        return NoteEmptyRead(link);

    link.rx.counters.bytes += count;
    const Weak<wComLink> alive = &link;
    for (int i = 0; i < count && alive; ++i)
        ReceiveByte(link, chunk[i], now);
}

void wComLink_ProcessWrite(wComLink& link, MonotonicMs now)
{
    wComLinkFrame& frame = link.tx;
    ++frame.counters.calls;
    if (!frame.ready)
        return;
    if (!frame.enabled)
        return wComLink_ResetBuffer(frame);

    const int written = std::min<int>(link.channel.write(frame.Unwritten()), frame.length);
    if (written <= 0) {
        // A peer that has closed may have sent more than one read takes: where there are reads, they find the end once
        // they have taken all of it.
        if (!link.rx.enabled || link.peerFinished)
            DropIfClosed(link);
        return;
    }

    frame.cursor = static_cast<uint16_t>(frame.cursor + written);
    frame.length = static_cast<uint16_t>(frame.length - written);
    frame.counters.bytes += written;
    // A link that does not listen has only its writes as a sign of life.
    if (!link.rx.enabled)
        link.deadline = now + kDeadPeerMs;
    if (frame.length == 0) {
        ++frame.counters.frames;
        if (link.probes > 0)
            --link.probes;
        wComLink_ResetBuffer(frame);
    }
}

void wComLink_Dispose(wComLink& link)
{
    link.ReleaseWatchers();
}

void wComLink_DisposePtr(Owned<wComLink>& link)
{
    DisposePtr<wComLink_Dispose>(link);
}
