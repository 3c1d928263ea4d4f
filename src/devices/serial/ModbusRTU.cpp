/*
 * Drives a half-duplex serial link as a state machine, with at most one `Step` for each call of
 * `ModbusRTU_Work`. Once the carrier is open, the link receives and transmits by turns; a broken
 * link goes through `Restart` and `Close` back to `Open`. Both directions share `frame`, `size`
 * and `phaseDeadlineNs`, so a turn that has used them ends with `EndPhase`. Checked frames go up
 * through `received`, and messages to send are fetched through `next`. A request holds back
 * further sending until a frame arrives or its deadline passes.
 */
#include "devices/serial/ModbusRTU.h"

#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "Libs/Platform.h"
#include "devices/serial/ModbusRTUCRC.h"

namespace {

using State = ModbusRTU::State;
using ReceivePhase = ModbusRTU::ReceivePhase;
using TransmitPhase = ModbusRTU::TransmitPhase;

constexpr size_t kUnitAt = 0;
constexpr size_t kFunctionAt = 1;
constexpr size_t kDataAt = 2;
constexpr size_t kCrcSize = 2;
constexpr size_t kMinFrameSize = kDataAt + kCrcSize;
constexpr size_t kMaxDataSize = ModbusRTU::kMaxFrameSize - kMinFrameSize;
// Offered to `next` as the room for a body: 2 + 255 = 257 fills `frame` exactly, spare byte
// included. Bodies of 253 to 255 bytes thus stay inside the array until `FitsAFrame` refuses them.
constexpr int kReportedMaxSize = 255;

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kCharacterAtOneBaudNs = 10'000'000'000; ///< Ten bits.
constexpr uint64_t kSilenceCharacters = 50;                ///< Far more than the standard's 3.5.

constexpr uint64_t kIdleTickMs = 1000;
constexpr uint64_t kRestartPauseMs = 100;
constexpr uint64_t kDefaultResponseMs = 1000;
constexpr uint64_t kMaxResponseMs = 5000;

void Mark(const ModbusRTU& link, ComMessage& message)
{
    message.ackWanted = kComModbusMark;
    message.channelB = link.channel;
}

void StartSilence(ModbusRTU& link)
{
    link.phaseDeadlineNs = ModbusRTU_GetMonotonicNanoSeconds() + link.silenceNs;
}

bool SilenceIsOver(const ModbusRTU& link)
{
    return ModbusRTU_GetMonotonicNanoSeconds() >= link.phaseDeadlineNs;
}

/// Repeats `step` until it gives true, or until the thread is due back. Returns its last result.
bool WaitActively(ModbusRTU& link, bool (*step)(ModbusRTU&))
{
    const uint64_t giveBackAtNs = ModbusRTU_GetMonotonicNanoSeconds() + kMaxActiveWaitMs * kNsPerMs;
    // The step runs before the clock is looked at, so a call makes at least one attempt.
    while (!step(link)) {
        if (ModbusRTU_GetMonotonicNanoSeconds() >= giveBackAtNs)
            return false;
    }
    return true;
}

void EndPhase(ModbusRTU& link)
{
    // Both directions use these, so a leftover `size` would make the next read append to old
    // bytes.
    link.size = 0;
    link.cursor = 0;
    link.receivePhase = ReceivePhase::Wait;
    link.transmitPhase = TransmitPhase::Prepare;
}

// Receiving

/// Adds what has come to the frame. Returns the result of the read.
int ReadMore(ModbusRTU& link)
{
    const int count = link.watch.Note(link.carrier.read(std::span(link.frame).subspan(link.size)));
    if (count > 0) {
        link.size += count;
        // Each arrival starts the silence anew, so only a gap behind the last byte ends the frame.
        StartSilence(link);
    }
    return count;
}

/// Returns true at the end of the frame, which is left empty when it is of no use.
bool CollectStep(ModbusRTU& link)
{
    // At 257 bytes the spare byte is taken and the frame is over the limit. Testing this first
    // also keeps `ReadMore` from reading into an empty span.
    if (link.size > ModbusRTU::kMaxFrameSize)
        std::puts("ModbusRTU: Buffer full!\r");
    else if (const int count = ReadMore(link); count >= 0)
        return count == 0 && SilenceIsOver(link);

    link.size = 0;
    return true;
}

/// Prints what is wrong with a frame that is not.
bool IsSound(Bytes frame)
{
    if (frame.size() < kMinFrameSize) {
        std::printf("ModbusRTU SIZE_ERROR! (%i): ", static_cast<int>(frame.size()));
    } else {
        // The CRC covers all bytes before it and travels low byte first.
        const auto read = FromBytes<uint16_t, std::endian::little>(frame.last(kCrcSize));
        const uint16_t calculated = ModbusRTUCRC_Calculate(frame.first(frame.size() - kCrcSize));
        if (read == calculated)
            return true;
        std::printf("ModbusRTU CRC_ERROR! (read = %u, calc = %u): ", read, calculated);
    }
    hex_printf(frame);
    std::puts("\r");
    return false;
}

void Collect(ModbusRTU& link, MonotonicMs now)
{
    // Set before the wait, so that a wait cut short is resumed by the next pass with the bytes
    // kept.
    link.receivePhase = ReceivePhase::Collect;
    if (!WaitActively(link, CollectStep))
        return;
    // Holds for a dropped frame too. The buffer is cleared only in the next pass, so the bytes
    // stay in place during the callback.
    link.receivePhase = ReceivePhase::Done;
    if (link.size > 0 && IsSound(std::span(link.frame).first(link.size)))
        ModbusRTU_MessageReady(link, now);
}

void IdleTick(ModbusRTU& link, MonotonicMs now)
{
    link.nextIdleTick = now + kIdleTickMs;
    ComMessage tick;
    Mark(link, tick);
    tick.type = ComMessage_Type::Notification;
    link.m_FuncOut.received(tick, now);
}

void AwaitFrame(ModbusRTU& link, MonotonicMs now)
{
    const int count = ReadMore(link);
    if (count > 0)
        return Collect(link, now);
    // A quiet line ends the turn at once, which lets the link look for something to send. A failed
    // read does the same, but gives no tick.
    link.receivePhase = ReceivePhase::Done;
    if (count == 0 && now >= link.nextIdleTick)
        IdleTick(link, now);
}

// Sending

bool FitsAFrame(const ComMessage& message)
{
    return message.ackWanted == kComModbusMark && message.destination.type == ComValue_Type::UI8 &&
           message.method.type == ComValue_Type::UI8 && message.body.m_DataSize <= kMaxDataSize;
}

/// Around the body, which stands in its place already.
void BuildFrame(ModbusRTU& link, const ComMessage& message)
{
    link.frame[kUnitAt] = message.destination.Get<uint8_t>();
    link.frame[kFunctionAt] = message.method.Get<uint8_t>();
    link.size = kDataAt + message.body.m_DataSize;
    // The low byte is appended first, as `IsSound` reads it. The largest body gives 2 + 252 + 2 =
    // 256 bytes.
    const auto [high, low] = ToBigEndian(ModbusRTUCRC_Calculate(std::span(link.frame).first(link.size)));
    link.frame[link.size++] = low;
    link.frame[link.size++] = high;
}

void AwaitResponse(ModbusRTU& link, const ComMessage& request, MonotonicMs now)
{
    // A timeout out of range is replaced, not clamped: 6000 becomes 1000, not 5000.
    const bool usable = request.timeoutMs > 0 && request.timeoutMs <= kMaxResponseMs;
    link.pending = {.id = static_cast<uint16_t>(ComValue_ToUInt32(request.id)),
                    .deadline = now + (usable ? request.timeoutMs : kDefaultResponseMs)};
}

/// Returns whether there is a frame to send.
bool Prepare(ModbusRTU& link, MonotonicMs now)
{
    if (!link.m_FuncOut.next || (link.pending && now < link.pending->deadline))
        return false;
    // The request has expired, if there was one. An answer that comes after this is handed up as a
    // `Request`.
    link.pending.reset();

    ComMessage message;
    Mark(link, message);
    // Lends the data area of the frame as the body, so `next` writes the bytes where they will be
    // sent from.
    Buffer_Set(message.body, std::span(link.frame).subspan(kDataAt, kReportedMaxSize));
    if (link.m_FuncOut.next(message, now) != 1 || !FitsAFrame(message))
        return false;

    BuildFrame(link, message);
    if (message.type == ComMessage_Type::Request)
        AwaitResponse(link, message, now);
    return true;
}

/// Returns true when the frame and the silence behind it are out, or when the carrier has failed or stalled.
bool SendStep(ModbusRTU& link)
{
    if (link.cursor < link.size) {
        const Bytes rest = std::span(link.frame).first(link.size).subspan(link.cursor);
        const int count = link.watch.Note(link.carrier.write(rest));
        if (count < 0)
            return true;
        // Only progress moves the deadline. A carrier that accepts nothing for a whole silence
        // therefore ends the phase with bytes unsent, and after the last byte the same deadline
        // keeps the line quiet to mark the end of the frame.
        if (count > 0)
            StartSilence(link);
        link.cursor += count;
    }
    return SilenceIsOver(link);
}

// The link

void Open(ModbusRTU& link, MonotonicMs now)
{
    if (link.carrier.open(now) == 0)
        link.state = State::Opened;
    else
        link.nextWork = now + kReopenMs;
}

void Close(ModbusRTU& link, MonotonicMs now)
{
    link.carrier.close();
    // Old failures must not count against the carrier once it is opened again.
    link.watch = {};
    EndPhase(link);
    link.nextWork = now + kReopenMs;
    link.state = State::Open;
}

void Step(ModbusRTU& link, MonotonicMs now)
{
    switch (link.state) {
    case State::Start:
        link.state = State::Open;
        break;
    case State::Open:
        return Open(link, now);
    case State::Opened:
        link.state = State::Receive;
        break;
    case State::Receive:
        // `received` is called only in passes where this gives false, so a `Restart` written by
        // that callback is not overwritten.
        if (ModbusRTU_Read(link, now))
            link.state = State::Transmit;
        break;
    case State::Transmit:
        if (ModbusRTU_Write(link, now))
            link.state = link.watch.IsBroken(now) ? State::Restart : State::Receive;
        break;
    case State::Restart:
        link.nextWork = now + kRestartPauseMs;
        link.state = State::Close;
        break;
    case State::Close:
        return Close(link, now);
    }
}

} // namespace

int ModbusRTU_Initialize(ModbusRTU& link, const ComValue& channel)
{
    wrintf("ModbusRTU_Initialize: %p", static_cast<void*>(&link));
    link = {.channel = channel.IsNone() ? ComValue::UI8(1) : channel};
    return 0;
}

int ModbusRTU_InitializePtr(const ComValue& channel, Owned<ModbusRTU>& out)
{
    return InitializePtr<ModbusRTU_Initialize>(out, channel);
}

void ModbusRTU_Dispose(ModbusRTU& link)
{
    wrintf("ModbusRTU_Dispose: %p", static_cast<void*>(&link));
}

void ModbusRTU_DisposePtr(Owned<ModbusRTU>& link)
{
    DisposePtr<ModbusRTU_Dispose>(link);
}

int ModbusRTU_GetMaxSize(ModbusRTU& /*link*/, ComMessage& /*message*/)
{
    return kReportedMaxSize;
}

int ModbusRTU_Work(ModbusRTU& link, MonotonicMs now)
{
    const CarrierLine& carrier = link.carrier;
    if (!carrier.open || !carrier.read || !carrier.write || now < link.nextWork)
        return 1;

    if (const uint32_t baudRate = carrier.getBaudRate(); baudRate > 0) {
        // Worked out in each pass, so a changed baud rate takes effect. At 9600 baud a character
        // takes 1,041,666 ns, and 50 of them about 52 ms.
        link.silenceNs = kCharacterAtOneBaudNs / baudRate * kSilenceCharacters;
        Step(link, now);
    }
    return 1;
}

bool ModbusRTU_Read(ModbusRTU& link, MonotonicMs now)
{
    switch (link.receivePhase) {
    case ReceivePhase::Wait:
        AwaitFrame(link, now);
        return false;
    case ReceivePhase::Collect:
        Collect(link, now);
        return false;
    case ReceivePhase::Done:
        EndPhase(link);
        return true;
    }
    // Reached only with a value that is no enumerator, such as 1. `Done` makes the next pass reset
    // the phase.
    std::puts("Warning! ModbusRTU entered in a wrong state!\r");
    link.receivePhase = ReceivePhase::Done;
    return false;
}

bool ModbusRTU_Write(ModbusRTU& link, MonotonicMs now)
{
    if (link.transmitPhase == TransmitPhase::Prepare) {
        // Having nothing to send completes the turn, and the link goes back to receiving.
        if (!Prepare(link, now))
            return true;
        link.transmitPhase = TransmitPhase::Send;
        // With an old deadline, a first write that takes no bytes would end the phase at once.
        StartSilence(link);
    }
    if (!WaitActively(link, SendStep))
        return false;
    EndPhase(link);
    return true;
}

void ModbusRTU_MessageReady(ModbusRTU& link, MonotonicMs now)
{
    ComMessage message;
    Mark(link, message);
    message.state = ComMessage_State::Received;
    message.method = ComValue::UI8(link.frame[kFunctionAt]);

    const ComValue unit = ComValue::UI8(link.frame[kUnitAt]);
    // Taking the request out also allows the next message to be sent.
    if (const auto request = std::exchange(link.pending, std::nullopt)) {
        message.type = ComMessage_Type::Response;
        message.id = ComValue::UI16(request->id);
        message.source = unit;
    } else {
        message.type = ComMessage_Type::Request;
        message.id = ComValue::UI16(link.nextMessageID++);
        message.destination = unit;
    }

    // Needs the 4 bytes that `IsSound` has made sure of, as a smaller unsigned size would wrap. A
    // frame of 8 bytes has 4 of data.
    const MutableBytes data = std::span(link.frame).subspan(kDataAt, link.size - kMinFrameSize);
    // The body lies in `frame`, which later turns overwrite, so a receiver that keeps the data
    // must copy it during the callback.
    Buffer_Set(message.body, data);
    (void)Buffer_ForwardWrite(message.body, data.size());
    link.m_FuncOut.received(message, now);
}

uint64_t ModbusRTU_GetMonotonicNanoSeconds()
{
    return Platform_MonotonicNs();
}
