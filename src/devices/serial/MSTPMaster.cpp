#include "devices/serial/MSTPMaster.h"

#include "Libs/Log.h"
#include "devices/serial/MSTP.h"

namespace {

using enum MSTPMaster::State;
using Type = MSTPFrame::Type;

// Times of silence, in milliseconds.
constexpr uint64_t Tno_token = 500;
constexpr uint64_t Tslot = 10;
constexpr uint64_t Treply_timeout = 255;
constexpr uint64_t Tusage_timeout = 100;

constexpr uint32_t Nmin_octets = 4; ///< More than these mean that another node is sending.
constexpr uint32_t Nretry_token = 1;
constexpr uint32_t Nmax_info_frames = 1;

/// A station above `Nmax_master` counts itself in, or its search would never come round to it.
unsigned StationCount(const MSTPMaster& master)
{
    return std::max(master.Nmax_master, master.TS) + 1U;
}

uint8_t StationAfter(const MSTPMaster& master, uint8_t station)
{
    return static_cast<uint8_t>((station + 1U) % StationCount(master));
}

bool LineIsActive(const MSTPMaster& master)
{
    return master.owner->framing.eventCount > Nmin_octets;
}

// Transitions. A frame that cannot be sent is as one that is lost: the time-outs recover from it.

void Send(MSTPMaster& master, Type type, uint8_t destination)
{
    (void)MSTP_SendFrame(*master.owner, {.type = type, .source = master.TS, .destination = destination});
}

void TakeToken(MSTPMaster& master)
{
    master.FrameCount = 0;
    master.state = USE_TOKEN;
}

void SendToken(MSTPMaster& master)
{
    Send(master, Type::Token, master.NS);
    master.owner->framing.eventCount = 0;
}

void PassToken(MSTPMaster& master)
{
    SendToken(master);
    master.RetryCount = 0;
    master.state = PASS_TOKEN;
}

/// Passes the token, and leaves new masters alone for the next `Npoll`.
void EndPolling(MSTPMaster& master)
{
    PassToken(master);
    master.PS = master.TS;
    master.TokenCount = 0;
}

void Poll(MSTPMaster& master, uint8_t station)
{
    master.PS = station;
    Send(master, Type::PollForMaster, station);
    master.RetryCount = 0;
    master.state = POLL_FOR_MASTER;
}

/// Forgets the successor, and looks for one behind `station`.
void SearchAfter(MSTPMaster& master, uint8_t station)
{
    Poll(master, StationAfter(master, station));
    master.NS = master.TS;
    master.TokenCount = 0;
    master.owner->framing.eventCount = 0;
}

void NoteOtherMaster(MSTPMaster& master)
{
    if (std::exchange(master.SoleMaster, false))
        wrintf("Multi");
}

// The states

void ReceiveWhileIdle(MSTPMaster& master, const MSTPFrame& frame)
{
    const bool toThis = frame.destination == master.TS;
    if (frame.type == Type::Token) {
        if (toThis) {
            NoteOtherMaster(master);
            TakeToken(master);
        }
    } else if (frame.type == Type::PollForMaster) {
        if (toThis)
            Send(master, Type::ReplyToPollForMaster, frame.source);
    } else if (toThis || frame.destination == MSTPFrame::kBroadcast) {
        MSTPMaster_Work_AnswerDataRequest(master, frame);
    }
}

void Idle(MSTPMaster& master, uint64_t silence)
{
    if (const MSTPFrame* frame = MSTP_GetRXFrame(*master.owner)) {
        ReceiveWhileIdle(master, *frame);
        MSTP_ResetRXFrame(*master.owner);
    } else if (silence > Tno_token) {
        master.state = NO_TOKEN;
    }
}

/// Each station has a slot in which it may make a new token, the lowest first. A busy worker can miss so short a slot,
/// so the node also makes one when every slot has gone unused.
void NoToken(MSTPMaster& master, uint64_t silence)
{
    const uint64_t slotStart = Tno_token + Tslot * master.TS;
    if (silence < slotStart) {
        if (LineIsActive(master))
            master.state = IDLE;
    } else if (silence < slotStart + Tslot || silence > Tno_token + Tslot * StationCount(master)) {
        SearchAfter(master, master.TS);
    }
}

void UseToken(MSTPMaster& master)
{
    MSTPFrame frame;
    MSTPFrame_Init(frame, Type::DataNotExpectingReply, master.TS, MSTPFrame::kBroadcast);
    const MSTPNext next = MSTP_NextFrame(*master.owner, frame);
    if (next == MSTPNext::Nothing) {
        master.FrameCount = Nmax_info_frames;
    } else {
        (void)MSTP_SendFrame(*master.owner, frame);
        ++master.FrameCount;
    }
    master.state = next == MSTPNext::SendAndWait ? WAIT_FOR_REPLY : DONE_WITH_TOKEN;
}

void ReceiveReply(MSTPMaster& master, const MSTPFrame& frame)
{
    const bool toThis = frame.destination == master.TS;
    const bool isReply = frame.type == Type::TestResponse || frame.type == Type::DataNotExpectingReply ||
                         frame.type > Type::ReplyPostponed;
    if (toThis && isReply)
        MSTP_FrameReceived(*master.owner, frame, nullptr);

    // Anything else means that a second token is about.
    master.state = toThis && (isReply || frame.type == Type::ReplyPostponed) ? DONE_WITH_TOKEN : IDLE;
}

void WaitForReply(MSTPMaster& master, uint64_t silence)
{
    if (silence >= Treply_timeout) {
        master.FrameCount = Nmax_info_frames;
        master.state = DONE_WITH_TOKEN;
    } else if (const MSTPFrame* frame = MSTP_GetRXFrame(*master.owner)) {
        ReceiveReply(master, *frame);
        MSTP_ResetRXFrame(*master.owner);
    }
}

/// Polls the gap between this station and its successor, one address per token.
void MaintenancePoll(MSTPMaster& master)
{
    const uint8_t station = StationAfter(master, master.PS);
    if (station != master.NS)
        Poll(master, station);
    else if (master.SoleMaster)
        SearchAfter(master, station);
    else
        EndPolling(master);
}

void DoneWithToken(MSTPMaster& master)
{
    if (master.FrameCount < Nmax_info_frames) {
        master.state = USE_TOKEN;
        return;
    }
    // A sole master can be silent for longer than `Tno_token`, so a newcomer makes a second token. Unless the first
    // gives way, the two take turns at being deaf and never meet.
    if (master.SoleMaster && MSTP_GetRXFrame(*master.owner)) {
        master.state = IDLE;
        return;
    }
    if (master.TokenCount >= MSTPMaster::Npoll)
        return MaintenancePoll(master);

    ++master.TokenCount;
    if (master.SoleMaster)
        TakeToken(master);
    else
        PassToken(master);
}

void AwaitTokenUse(MSTPMaster& master, uint64_t silence)
{
    if (silence < Tusage_timeout) {
        if (LineIsActive(master))
            master.state = IDLE;
    } else if (master.RetryCount < Nretry_token) {
        SendToken(master);
        ++master.RetryCount;
    } else {
        SearchAfter(master, master.NS);
    }
}

void ReceivePollAnswer(MSTPMaster& master, const MSTPFrame& frame)
{
    if (frame.type != Type::ReplyToPollForMaster || frame.destination != master.TS) {
        master.state = IDLE;
        return;
    }
    NoteOtherMaster(master);
    master.NS = frame.source;
    EndPolling(master);
}

void PollUnanswered(MSTPMaster& master)
{
    if (master.SoleMaster)
        return TakeToken(master);
    if (master.NS != master.TS)
        return PassToken(master);
    if (const uint8_t station = StationAfter(master, master.PS); station != master.TS)
        return Poll(master, station);

    wrintf("Sole");
    master.SoleMaster = true;
    TakeToken(master);
}

void PollForMaster(MSTPMaster& master, uint64_t silence)
{
    if (const MSTPFrame* frame = MSTP_GetRXFrame(*master.owner)) {
        ReceivePollAnswer(master, *frame);
        MSTP_ResetRXFrame(*master.owner);
    } else if (silence > Tusage_timeout) {
        PollUnanswered(master);
    }
}

} // namespace

int MSTPMaster_Initialize(MSTPMaster& master, MSTP& owner, uint8_t station)
{
    master = {.owner = &owner, .TS = station, .NS = station, .PS = station, .Nmax_master = master.Nmax_master};
    return 0;
}

void MSTPMaster_Work(MSTPMaster& master, MonotonicMs now)
{
    const uint64_t silence = MSTPFraming_SilenceMs(master.owner->framing, now);
    master.previousState = master.state;
    switch (master.state) {
    case IDLE:
        return Idle(master, silence);
    case NO_TOKEN:
        return NoToken(master, silence);
    case USE_TOKEN:
        return UseToken(master);
    case WAIT_FOR_REPLY:
        return WaitForReply(master, silence);
    case DONE_WITH_TOKEN:
        return DoneWithToken(master);
    case PASS_TOKEN:
        return AwaitTokenUse(master, silence);
    case POLL_FOR_MASTER:
        return PollForMaster(master, silence);
    default:
        if (master.state < STOPPED)
            master.state = IDLE;
    }
}

void MSTPMaster_Work_AnswerDataRequest(MSTPMaster& master, const MSTPFrame& request)
{
    MSTPFrame reply;
    MSTPFrame_Init(reply, Type::DataNotExpectingReply, master.TS, request.source);
    if (MSTP_FrameReceived(*master.owner, request, &reply) == MSTPAnswer::SendReply)
        (void)MSTP_SendFrame(*master.owner, reply);
}
