#pragma once

#include "devices/serial/MSTPFraming.h"
#include "devices/serial/MSTPMaster.h"

/// The owner writes `Close` to leave the line, and `Reset` to join it anew.
enum class MSTPState : uint8_t { Start, Open, Receive, Process, Reset, Close, Closed };

enum class MSTPAnswer { Taken = 1, SendReply = 2 };
enum class MSTPNext { Nothing = 0, Send = 1, SendAndWait = 2 };

/// A master node on a BACnet MS/TP line. It opens its carrier, and opens it anew when it breaks.
/// The record stays where it is, and its callbacks do not dispose it.
struct MSTP {
    /// `reply` comes addressed to the sender; it is null when `frame` is itself a reply.
    using FrameReceived = Callback<MSTPAnswer(const MSTPFrame& frame, MSTPFrame* reply)>;

    /// Asked once per token. `frame` comes as a broadcast without data.
    using NextFrame = Callback<MSTPNext(MSTPFrame& frame)>;

    /// As the address: the node takes the lowest one that it hears nobody use.
    static constexpr uint8_t kDynamicAddress = 255;

    /// An address counts as claimed once the polling has twice come round to station 0 without a clash.
    struct Dynamic {
        enum class Phase : uint8_t { Start, FirstRound, SecondRound, Claiming, Claimed };

        bool enabled = false;
        Phase phase = Phase::Start;
        bool soleMasterAtClaim = false;
        MonotonicMs backOffUntil = 0; ///< The node is deaf until then, which parts two that chose alike.
    };

    MSTPState state = MSTPState::Start;
    uint8_t address = kDynamicAddress;
    bool trace = false; ///< Logs every frame received.
    FrameReceived frameReceived;
    NextFrame nextFrame;
    CarrierLine carrier;
    MonotonicMs nextOpen = 0;

    MSTPFraming framing;
    MSTPMaster master;
    Dynamic dynamic;
};

/// The owner then fills `carrier`, and may set `master.Nmax_master`. Returns 0.
int MSTP_Initialize(MSTP& node, uint8_t address, bool trace, MSTP::FrameReceived frameReceived,
                    MSTP::NextFrame nextFrame);

/// One step, for every pass of the worker: it receives and runs the master by turns.
void MSTP_Work(MSTP& node, MonotonicMs now);

/// Leaves the carrier as it is.
void MSTP_Dispose(MSTP& node);

// For the master

/// The frame that is ready, or null. It stays until `MSTP_ResetRXFrame`.
const MSTPFrame* MSTP_GetRXFrame(const MSTP& node);
void MSTP_ResetRXFrame(MSTP& node);

MSTPAnswer MSTP_FrameReceived(MSTP& node, const MSTPFrame& frame, MSTPFrame* reply);
MSTPNext MSTP_NextFrame(MSTP& node, MSTPFrame& frame);

/// Returns 0; 1 when it could not be sent.
[[nodiscard]] int MSTP_SendFrame(MSTP& node, const MSTPFrame& frame);

enum class MSTPDirection : bool { Sent, Received };

/// Shows a frame to the search for an address, which may move the station and discard the received frame.
void MSTP_DynamicWork(MSTP& node, const MSTPFrame& frame, MSTPDirection direction);
