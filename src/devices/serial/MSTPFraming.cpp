#include "devices/serial/MSTPFraming.h"

#include "devices/serial/MSTPCRC.h"

namespace {

using State = MSTPFraming::State;
using Type = MSTPFrame::Type;

constexpr std::array<uint8_t, 2> kPreamble = {0x55, 0xFF};
constexpr uint8_t kPad = 0xFF;
constexpr size_t kDataCrcSize = 2;
constexpr size_t kMaxFrameSize =
    kPreamble.size() + sizeof(MSTPFraming::header) + MSTPFrame::kMaxDataSize + kDataCrcSize;
constexpr uint64_t kFrameAbortMs = 20; ///< The longest gap inside a frame.

// Receiving

void Drop(MSTPFraming& framing, MSTPFraming::Error error)
{
    framing.error = error;
    framing.state = State::Idle;
}

void Complete(MSTPFraming& framing)
{
    framing.frameReady = true;
    framing.state = State::Idle;
}

void TakePreamble(MSTPFraming& framing, uint8_t byte)
{
    if (byte == kPreamble[0]) {
        framing.state = State::Preamble;
    } else if (byte == kPreamble[1] && framing.state == State::Preamble) {
        framing.state = State::Header;
        framing.cursor = 0;
        framing.headerCrc = kMSTPHeaderCrcStart;
    } else {
        framing.state = State::Idle;
    }
}

void EndHeader(MSTPFraming& framing)
{
    ByteReader header(framing.header);
    const auto type = header.Read<Type>();
    const auto destination = header.Read<uint8_t>();
    const auto source = header.Read<uint8_t>();
    const auto length = header.Read<uint16_t>();
    if (framing.headerCrc != kMSTPHeaderCrcResidue || length > MSTPFrame::kMaxDataSize)
        return Drop(framing, MSTPFraming::Error::Damaged);

    MSTPFrame_Init(framing.frame, type > Type::wCom ? Type::Unknown : type, source, destination);
    if (length == 0)
        return Complete(framing);
    framing.frame.length = length;
    framing.state = State::Data;
    framing.cursor = 0;
    framing.dataCrc = kMSTPDataCrcStart;
}

void TakeHeader(MSTPFraming& framing, uint8_t byte)
{
    framing.headerCrc = MSTPCRC_Accumulate8(framing.headerCrc, byte);
    framing.header[framing.cursor++] = byte;
    if (framing.cursor == framing.header.size())
        EndHeader(framing);
}

void TakeData(MSTPFraming& framing, uint8_t byte)
{
    framing.dataCrc = MSTPCRC_Accumulate16(framing.dataCrc, byte);
    if (framing.cursor < framing.frame.length)
        framing.frame.data[framing.cursor] = byte;
    if (++framing.cursor < framing.frame.length + kDataCrcSize)
        return;

    if (framing.dataCrc == kMSTPDataCrcResidue)
        Complete(framing);
    else
        Drop(framing, MSTPFraming::Error::Damaged);
}

uint8_t NextByte(MSTPFraming& framing)
{
    --framing.bytesLeft;
    return framing.buffer[framing.readPosition++];
}

void NoteEvent(MSTPFraming& framing, MonotonicMs now)
{
    framing.lastByteTime = now;
    ++framing.eventCount;
}

void TakeByte(MSTPFraming& framing, uint8_t byte)
{
    framing.error = MSTPFraming::Error::None;
    switch (framing.state) {
    case State::Idle:
    case State::Preamble:
        return TakePreamble(framing, byte);
    case State::Header:
        return TakeHeader(framing, byte);
    case State::Data:
        return TakeData(framing, byte);
    }
}

/// Fills the empty buffer, and inside a frame waits for that. Returns the result of the last read.
int Refill(MSTPFraming& framing, const CarrierLine& carrier)
{
    int count = 0;
    do
        count = framing.watch.Note(carrier.read(framing.buffer));
    while (count == 0 && framing.state != State::Idle && SystemMonotonicMS() < framing.lastByteTime + kFrameAbortMs);

    framing.readPosition = 0;
    framing.bytesLeft = static_cast<uint16_t>(std::max(count, 0));
    if (count == 0)
        framing.state = State::Idle;
    return count;
}

// Sending

Bytes Build(MutableBytes room, Type type, uint8_t destination, uint8_t source, Bytes data)
{
    ByteWriter wire(room);
    wire.Append(kPreamble);
    wire.Write<Type>(type);
    wire.Write<uint8_t>(destination);
    wire.Write<uint8_t>(source);
    wire.Write<uint16_t>(static_cast<uint16_t>(data.size()));
    wire.Write<uint8_t>(MSTPCRC_Calculate8(wire.Written().subspan(kPreamble.size())));
    if (!data.empty()) {
        const auto [high, low] = ToBigEndian(MSTPCRC_Calculate16(data));
        wire.Append(data);
        wire.Append(std::array{low, high});
    }
    return wire.Written();
}

/// Gives the last sender time to release the line. Returns the time.
MonotonicMs AwaitTurnaround(const MSTPFraming& framing)
{
    MonotonicMs now = 0;
    do
        now = SystemMonotonicMS();
    while (now == framing.lastByteTime);
    return now;
}

/// Offers `bytes` until the carrier takes some. Returns their count; negative on an error, or after a stall.
int WriteSome(const CarrierLine& carrier, Bytes bytes, MonotonicMs since)
{
    do {
        if (const int count = carrier.write(bytes); count != 0)
            return count;
    } while (SystemMonotonicMS() < since + kFrameAbortMs);
    return -1;
}

} // namespace

int MSTPFraming_Initialize(MSTPFraming& framing)
{
    framing = {.lastByteTime = SystemMonotonicMS()};
    return 0;
}

void MSTPFraming_InitFrame(MSTPFraming& framing)
{
    MSTPFrame_Init(framing.frame, Type::Unknown, 0, 0);
    framing.frameReady = false;
    framing.state = State::Idle;
}

void MSTPFraming_SetFrame(MSTPFraming& framing, const MSTPFrame& frame)
{
    framing.frame = frame;
    Complete(framing);
}

MSTPReceived MSTPFraming_Receive(MSTPFraming& framing, const CarrierLine& carrier)
{
    if (framing.frameReady)
        return MSTPReceived::StillWaiting;

    MonotonicMs now = SystemMonotonicMS();
    const MonotonicMs giveBackAt = now + kMaxActiveWaitMs;
    for (size_t taken = 0; taken < kMaxFrameSize && !framing.frameReady; ++taken) {
        if (framing.bytesLeft == 0) {
            if (now >= giveBackAt || Refill(framing, carrier) == 0)
                return MSTPReceived::Nothing;
            now = SystemMonotonicMS();
        }
        NoteEvent(framing, now);
        if (framing.bytesLeft == 0) {
            Drop(framing, MSTPFraming::Error::Read);
            return MSTPReceived::ReadError;
        }
        TakeByte(framing, NextByte(framing));
    }
    if (!framing.frameReady)
        return MSTPReceived::Nothing;

    if (framing.bytesLeft > 0 && framing.buffer[framing.readPosition] == kPad)
        NextByte(framing);
    return MSTPReceived::Frame;
}

int MSTPFraming_Transmit(MSTPFraming& framing, const CarrierLine& carrier, Type type, uint8_t destination,
                         uint8_t source, Bytes data)
{
    if (data.size() > MSTPFrame::kMaxDataSize)
        return 1;

    MonotonicMs progress = AwaitTurnaround(framing);
    std::array<uint8_t, kMaxFrameSize> room;
    for (Bytes rest = Build(room, type, destination, source, data); !rest.empty();) {
        const int count = framing.watch.Note(WriteSome(carrier, rest, progress));
        if (count < 0)
            return 1;
        rest = rest.subspan(count);
        framing.lastByteTime = progress = SystemMonotonicMS();
    }
    return 0;
}
