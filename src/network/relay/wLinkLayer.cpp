#include "network/relay/wLinkLayer.h"

#include "Libs/Base64.h"
#include "Libs/Log.h"
#include "network/relay/wLinkHandshake.h"

namespace {

using enum wLinkResult;
using State = wLinkLayer::State;

constexpr uint32_t kPingSeconds = 2;
constexpr uint32_t kStallSeconds = 5;
constexpr uint32_t kSilenceSeconds = 20;

// A pass reads little, so that a busy relay cannot starve the other tasks.
constexpr size_t kHandshakeReadSize = 128;
constexpr size_t kFrameReadSize = 127;

/// Unmasked, against the RFC: this is the ping that the relay knows.
constexpr std::array<uint8_t, 2> kPing = {0x89, 0x00};

/// Keeps `result` as the link's fault until the next reset.
wLinkResult Latch(wLinkLayer& link, wLinkResult result)
{
    return link.fault = result;
}

wLinkResult CheckSilence(const wLinkLayer& link, uint32_t now)
{
    return now > link.lastReceive + kSilenceSeconds ? Silent : Healthy;
}

// Reading frames

void wLinkLayer_MessageReceived(wLinkLayer& link, MutableBytes message)
{
    if (link.textMode)
        message = message.first(base64_decode_w(AsText(message), message));
    link.onMessage(message);
}

wLinkResult wLinkLayer_MessageEnd(wLinkLayer& link)
{
    wLinkFrameReader frame = std::exchange(link.incoming, {});
    if (frame.discarding)
        return Healthy;

    switch (frame.opcode) {
    case wLinkOpcode::Text:
    case wLinkOpcode::Binary:
        wLinkLayer_MessageReceived(link, frame.Payload());
        break;
    case wLinkOpcode::Close:
        return Latch(link, Closed);
    case wLinkOpcode::Ping:
    case wLinkOpcode::Pong:
        break;
    case wLinkOpcode::Continuation:
        wrintf("Message discarded!\r\n");
        break;
    }
    return Healthy;
}

wLinkResult ReadFrames(wLinkLayer& link, Bytes bytes)
{
    for (const uint8_t byte : bytes) {
        if (wLinkFrame_Read(link.incoming, byte) && wLinkLayer_MessageEnd(link) == Closed)
            return Closed;
    }
    return Healthy;
}

wLinkResult wLinkLayer_Connected_Read_Work(wLinkLayer& link, uint32_t now)
{
    std::array<uint8_t, kFrameReadSize> chunk;
    const int count = wPhysicalLayer_Read(*link.physical, chunk);
    if (count < 0)
        return ReadFailed;
    if (count == 0) {
        const wLinkResult result = CheckSilence(link, now);
        if (result == Silent)
            link.incoming = {};
        return result;
    }

    const wLinkResult result = ReadFrames(link, Bytes(chunk).first(count));
    // Discarded bytes are no sign of life. A garbled length can promise more than will ever come, and the pongs that
    // fall into that frame would keep a deaf link open for good; as silence, it renews the reader.
    if (!link.incoming.discarding)
        link.lastReceive = now;
    return result;
}

// Writing frames

[[nodiscard]] bool Allocate(const wLinkLayer& link, wLinkMessage& message, size_t length)
{
    // One more byte, for the terminator that the base64 encoder writes.
    const size_t headerSize = wLinkFrame_HeaderSize(length, link.masking);
    message.memory = MakeOwnedArray<uint8_t>(headerSize + length + 1);
    if (!message.memory)
        return false;
    message.frame = {message.memory.get(), headerSize + length};
    message.payload = message.frame.last(length);
    return true;
}

[[nodiscard]] bool EncodeAsText(const wLinkLayer& link, wLinkMessage& message)
{
    const Owned<uint8_t[]> binaryMemory = std::move(message.memory);
    const Bytes binary = message.payload;
    if (!Allocate(link, message, base64_length(binary.size())))
        return false;
    base64_encode_w(binary, {reinterpret_cast<char*>(message.payload.data()), message.payload.size() + 1});
    return true;
}

wLinkResult SendPing(wLinkLayer& link, uint32_t now)
{
    link.lastPing = now;
    const int count = wPhysicalLayer_Write(*link.physical, kPing);
    if (count == 0)
        return PingFailed;
    if (count != std::ssize(kPing))
        return Latch(link, PingFailed); // The stream is broken, or out of step after half a frame.
    link.lastProgress = now;
    return Healthy;
}

/// The message that has waited longest, or null. Slots are reused, so their order would let an old value of a point
/// arrive after the new one, and an empty confirmation before the service's reply.
wLinkMessage* NextQueued(wLinkLayer& link)
{
    wLinkMessage* next = nullptr;
    for (wLinkMessage& message : link.slots) {
        if (message.queued && (!next || message.turn < next->turn))
            next = &message;
    }
    return next;
}

void StartMessage(wLinkLayer& link, wLinkMessage& message)
{
    link.current = &message;
    link.unwritten = message.frame;
    if (std::exchange(message.framed, true))
        return;
    const MutableBytes header = message.frame.first(message.frame.size() - message.payload.size());
    wLinkFrame_Write(header, message.payload, link.textMode ? wLinkOpcode::Text : wLinkOpcode::Binary, link.masking);
    message.onStatus(wLinkStatus::Started);
}

void EndMessage(wLinkMessage& message, wLinkStatus status)
{
    message.onStatus(status);
    wLinkLayer_DisposeMessage(message);
}

wLinkResult wLinkLayer_Connected_Write_Work(wLinkLayer& link, uint32_t now)
{
    if (!link.current) {
        if (now >= link.lastPing + kPingSeconds && SendPing(link, now) != Healthy)
            return PingFailed;
        if (wLinkMessage* next = NextQueued(link))
            StartMessage(link, *next);
    }
    if (!link.current)
        return Healthy;

    const int count = wPhysicalLayer_Write(*link.physical, link.unwritten);
    if (count < 0) {
        EndMessage(*link.current, wLinkStatus::Failed);
        return Latch(link, WriteFailed);
    }
    if (count > 0)
        link.lastProgress = now;
    link.unwritten = link.unwritten.subspan(count);
    if (link.unwritten.empty())
        EndMessage(*link.current, wLinkStatus::Written);
    return Healthy;
}

// The handshake

void wLinkLayer_DisposeRequest(wLinkLayer& link)
{
    link.handshake.reset();
}

void Enter(wLinkLayer& link, State state)
{
    link.state = state;
    if (state == State::Open)
        wLinkLayer_DisposeRequest(link);
}

wLinkResult WriteHead(wLinkLayer& link, uint32_t now, State next)
{
    wLinkHandshake& handshake = *link.handshake;
    const int count = wPhysicalLayer_Write(*link.physical, AsBytes(handshake.text.View()).subspan(handshake.written));
    if (count < 0)
        return Latch(link, WriteFailed);
    if (count == 0)
        return now > link.lastProgress + kStallSeconds ? Latch(link, HandshakeStalled) : Healthy;

    link.lastProgress = now;
    handshake.written += count;
    if (handshake.written == handshake.text.length)
        Enter(link, next);
    return Healthy;
}

wLinkResult ReadHead(wLinkLayer& link, uint32_t now, State next)
{
    std::array<uint8_t, kHandshakeReadSize> chunk;
    const int count = wPhysicalLayer_Read(*link.physical, chunk);
    if (count < 0)
        return ReadFailed;
    if (count == 0)
        return CheckSilence(link, now);

    link.lastReceive = now;
    Bytes bytes = Bytes(chunk).first(count);
    if (const wLinkResult result = wLinkHandshake_Read(*link.handshake, link.role, bytes); result != Healthy)
        return Latch(link, result);
    if (!link.handshake->complete)
        return Healthy;

    link.textMode = link.handshake->wantsText;
    link.lastProgress = now;
    Enter(link, next);
    return ReadFrames(link, bytes); // The peer need not pause behind its head.
}

wLinkResult wLinkLayer_Handshake_ClientWrite_Work(wLinkLayer& link, uint32_t now)
{
    if (link.handshake->text.length == 0 &&
        wLinkHandshake_MakeRequest(*link.handshake, link.hostHeader, link.key) != Healthy)
        return Latch(link, NoMemory);
    return WriteHead(link, now, State::ReadHandshake);
}

wLinkResult wLinkLayer_Handshake_ClientRead_Work(wLinkLayer& link, uint32_t now)
{
    return ReadHead(link, now, State::Open);
}

wLinkResult wLinkLayer_Handshake_ServerRead_Work(wLinkLayer& link, uint32_t now)
{
    return ReadHead(link, now, State::WriteHandshake);
}

wLinkResult wLinkLayer_Handshake_ServerWrite_Work(wLinkLayer& link, uint32_t now)
{
    return WriteHead(link, now, State::Open);
}

} // namespace

wLinkLayer::wLinkLayer() = default;
wLinkLayer::~wLinkLayer() = default;

int wLinkLayer_Initialize(wLinkLayer& link, wPhysicalLayer& physical, wLinkRole role,
                          wLinkLayer::MessageCallback onMessage)
{
    link.physical = &physical;
    link.role = role;
    link.onMessage = onMessage;
    std::ranges::for_each(link.slots, wLinkLayer_DisposeMessage);
    return wLinkLayer_Reset(link);
}

int wLinkLayer_Reset(wLinkLayer& link)
{
    link.lastPing = link.lastProgress = link.lastReceive = SystemMonotonic();
    link.state = link.role == wLinkRole::Client ? State::WriteHandshake : State::ReadHandshake;
    link.current = nullptr;
    link.incoming = {};
    link.handshake = MakeOwned<wLinkHandshake>();
    link.fault = link.handshake ? Healthy : NoMemory;
    return link.handshake ? 0 : 1;
}

wLinkResult wLinkLayer_Work(wLinkLayer& link, uint32_t now)
{
    if (link.fault != Healthy)
        return link.fault;

    const bool client = link.role == wLinkRole::Client;
    switch (link.state) {
    case State::WriteHandshake:
        return client ? wLinkLayer_Handshake_ClientWrite_Work(link, now)
                      : wLinkLayer_Handshake_ServerWrite_Work(link, now);
    case State::ReadHandshake:
        return client ? wLinkLayer_Handshake_ClientRead_Work(link, now)
                      : wLinkLayer_Handshake_ServerRead_Work(link, now);
    case State::Open:
        break;
    }
    const wLinkResult result = wLinkLayer_Connected_Read_Work(link, now);
    return result == Healthy ? wLinkLayer_Connected_Write_Work(link, now) : result;
}

wLinkReservation wLinkLayer_CreateMessage(wLinkLayer& link, size_t length, wLinkPriority priority)
{
    const size_t usable = priority == wLinkPriority::Control ? wLinkLayer::kSlots : wLinkLayer::kDataSlots;
    for (wLinkMessage& message : std::span(link.slots).first(usable)) {
        if (!message.memory)
            return wLinkReservation(Allocate(link, message, length) ? &message : nullptr);
    }
    return nullptr;
}

void wLinkLayer_EnqueueMessage(wLinkLayer& link, wLinkReservation message, wLinkStatusCallback onStatus)
{
    if (!message)
        return;
    if (link.textMode && !EncodeAsText(link, *message))
        return onStatus(wLinkStatus::Failed);
    message->onStatus = onStatus;
    message->turn = link.nextTurn++;
    message.release()->queued = true;
}

void wLinkLayer_DisposeMessage(wLinkMessage& message)
{
    message.ReleaseWatchers();
    message.memory.reset();
    message.frame = message.payload = {};
    message.queued = message.framed = false;
    message.onStatus = {};
}

void wLinkLayer_Disconnected(wLinkLayer& link)
{
    std::ranges::for_each(link.slots, wLinkLayer_DisposeMessage);
    if (link.physical)
        wPhysicalLayer_Disconnect(*link.physical);
}

void wLinkLayer_Dispose(wLinkLayer& link)
{
    wLinkLayer_Disconnected(link);
    wLinkLayer_DisposeRequest(link);
    link.incoming = {};
    link.fault = Closed;
}
