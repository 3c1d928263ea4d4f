#pragma once

#include "Libs/Clock.h"
#include "devices/serial/MSTPFrame.h"

struct MSTP;

/// The master node state machine of BACnet MS/TP (ANSI/ASHRAE Standard 135, clause 9), under the standard's names.
/// It sends at most one frame per token, and answers a request at once or not at all.
struct MSTPMaster {
    enum class State : uint32_t {
        IDLE = 0,
        USE_TOKEN = 1,
        NO_TOKEN = 2,
        DONE_WITH_TOKEN = 4,
        WAIT_FOR_REPLY = 5,
        POLL_FOR_MASTER = 6,
        PASS_TOKEN = 7,
        INITIALIZE = 8,
        STOPPED = 9, ///< And every number above.
    };

    static constexpr uint32_t Npoll = 500; ///< The tokens between two searches for new masters.

    MSTP* owner = nullptr;
    State state = State::IDLE;
    State previousState = State::INITIALIZE; ///< As the latest step found it.

    uint8_t TS = 0; ///< This station.
    uint8_t NS = 0; ///< The next station, which gets the token; `TS` while none is known.
    uint8_t PS = 0; ///< The station that was polled last.
    uint32_t TokenCount = Npoll;
    uint32_t RetryCount = 0;
    uint32_t FrameCount = 0;
    uint8_t Nmax_master = 127; ///< The highest address that is polled, unless `TS` is higher. A setting of the owner.
    bool SoleMaster = false;
};

/// Starts anew as `station`, and keeps `Nmax_master`. Returns 0.
int MSTPMaster_Initialize(MSTPMaster& master, MSTP& owner, uint8_t station);

/// One step, which sends at most one frame.
void MSTPMaster_Work(MSTPMaster& master, MonotonicMs now);

/// Hands `request` to the owner, and sends the reply if there is one.
void MSTPMaster_Work_AnswerDataRequest(MSTPMaster& master, const MSTPFrame& request);

inline void MSTPMaster_Dispose(MSTPMaster& /*master*/) {}
