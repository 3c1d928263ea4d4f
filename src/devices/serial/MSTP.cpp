#include "devices/serial/MSTP.h"

#include "Libs/Log.h"
#include "Libs/Random.h"

namespace {

using Phase = MSTP::Dynamic::Phase;

constexpr uint8_t kNoStationYet = 0;
constexpr uint16_t kMinBackOffMs = 100;
constexpr uint16_t kMaxBackOffMs = 1000;

// The states

void Start(MSTP& node)
{
    node.dynamic = {.enabled = node.address == MSTP::kDynamicAddress};
    MSTPMaster_Initialize(node.master, node, node.dynamic.enabled ? kNoStationYet : node.address);
    MSTPFraming_Initialize(node.framing);
    node.nextOpen = 0;
    node.state = MSTPState::Open;
}

void Open(MSTP& node, MonotonicMs now)
{
    if (!node.carrier.open || now < node.nextOpen)
        return;
    if (node.carrier.open(now) != 0) {
        node.nextOpen = now + kReopenMs;
        return;
    }
    // The wait for the carrier was no silence of the line, and gives no right to a token.
    node.framing.lastByteTime = now;
    node.state = MSTPState::Receive;
}

void Receive(MSTP& node, MonotonicMs now)
{
    if (node.framing.watch.IsBroken(now)) {
        node.carrier.close();
        node.state = MSTPState::Start;
        return;
    }
    const MSTPFrame& frame = node.framing.frame;
    if (MSTPFraming_Receive(node.framing, node.carrier) == MSTPReceived::Frame && node.trace)
        wrintf("%u > %u: %u", frame.source, frame.destination, ToUnderlying(frame.type));
    node.state = MSTPState::Process;
}

void Process(MSTP& node, MonotonicMs now)
{
    node.state = MSTPState::Receive;
    if (const MSTPFrame* frame = MSTP_GetRXFrame(node))
        MSTP_DynamicWork(node, *frame, MSTPDirection::Received);
    MSTPMaster_Work(node.master, now);
}

// Acquiring an address

void DropClaim(MSTP::Dynamic& dynamic)
{
    dynamic.phase = Phase::Start;
    dynamic.soleMasterAtClaim = false;
}

void TryNextAddress(MSTP& node, MonotonicMs now)
{
    DropClaim(node.dynamic);
    // Station 0 is where a node without an address waits, so the count passes over it when it wraps.
    if (++node.master.TS == kNoStationYet)
        ++node.master.TS;
    node.master.NS = node.master.PS = node.master.TS;
    if (now >= node.dynamic.backOffUntil)
        node.dynamic.backOffUntil = now + getRandomUInt16(kMinBackOffMs, kMaxBackOffMs);
}

void AdvanceClaim(MSTP& node, const MSTPFrame& frame)
{
    Phase& phase = node.dynamic.phase;
    switch (phase) {
    case Phase::Start:
        phase = Phase::FirstRound;
        break;
    case Phase::FirstRound:
    case Phase::SecondRound:
        if (frame.type == MSTPFrame::Type::PollForMaster && frame.destination == 0) {
            phase = phase == Phase::FirstRound ? Phase::SecondRound : Phase::Claiming;
            MSTP_ResetRXFrame(node);
        }
        break;
    case Phase::Claiming:
        phase = Phase::Claimed;
        node.dynamic.soleMasterAtClaim = node.master.SoleMaster;
        break;
    case Phase::Claimed:
        break;
    }
}

} // namespace

int MSTP_Initialize(MSTP& node, uint8_t address, bool trace, MSTP::FrameReceived frameReceived,
                    MSTP::NextFrame nextFrame)
{
    node = {.address = address, .trace = trace, .frameReceived = frameReceived, .nextFrame = nextFrame};
    return 0;
}

void MSTP_Work(MSTP& node, MonotonicMs now)
{
    switch (node.state) {
    case MSTPState::Start:
        return Start(node);
    case MSTPState::Open:
        return Open(node, now);
    case MSTPState::Receive:
        return Receive(node, now);
    case MSTPState::Process:
        return Process(node, now);
    case MSTPState::Reset:
        node.state = MSTPState::Start;
        break;
    case MSTPState::Close:
        node.carrier.close();
        node.state = MSTPState::Closed;
        break;
    case MSTPState::Closed:
        break;
    }
}

void MSTP_Dispose(MSTP& node)
{
    MSTPMaster_Dispose(node.master);
}

const MSTPFrame* MSTP_GetRXFrame(const MSTP& node)
{
    return node.framing.frameReady ? &node.framing.frame : nullptr;
}

void MSTP_ResetRXFrame(MSTP& node)
{
    if (node.framing.frameReady)
        MSTPFraming_InitFrame(node.framing);
}

MSTPAnswer MSTP_FrameReceived(MSTP& node, const MSTPFrame& frame, MSTPFrame* reply)
{
    return node.frameReceived ? node.frameReceived(frame, reply) : MSTPAnswer::Taken;
}

MSTPNext MSTP_NextFrame(MSTP& node, MSTPFrame& frame)
{
    return node.nextFrame(frame);
}

int MSTP_SendFrame(MSTP& node, const MSTPFrame& frame)
{
    MSTP_DynamicWork(node, frame, MSTPDirection::Sent);
    if (!node.carrier.write || frame.length > MSTPFrame::kMaxDataSize)
        return 1;
    return MSTPFraming_Transmit(node.framing, node.carrier, frame.type, frame.destination, frame.source, frame.Data());
}

void MSTP_DynamicWork(MSTP& node, const MSTPFrame& frame, MSTPDirection direction)
{
    if (!node.dynamic.enabled)
        return;

    // A claim that nobody was there to contest is worth nothing once somebody is.
    if (node.dynamic.soleMasterAtClaim && !node.master.SoleMaster)
        DropClaim(node.dynamic);

    const MonotonicMs now = SystemMonotonicMS();
    const bool received = direction == MSTPDirection::Received;
    if (node.master.TS == kNoStationYet || (received && frame.source == node.master.TS))
        TryNextAddress(node, now);

    if (now >= node.dynamic.backOffUntil)
        AdvanceClaim(node, frame);
    else if (received)
        MSTP_ResetRXFrame(node);
}
