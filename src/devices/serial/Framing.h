#pragma once

// What the MS/TP and Modbus framings have in common.

#include "wcom/Lines.h"

#include <optional>

/// A framing times short gaps by waiting actively, since the worker's next pass may come late. After this long it
/// gives the thread back, whatever the line does, and goes on at its next call.
inline constexpr uint64_t kMaxActiveWaitMs = 20;

/// Between two attempts to open a carrier.
inline constexpr uint64_t kReopenMs = 1000;

/// Tells a passing error from a carrier that is gone, as an unplugged adapter or a closed connection is.
struct CarrierWatch {
    static constexpr uint64_t kPatienceMs = 1000;

    std::optional<MonotonicMs> failingSince; ///< The first error since a byte last moved.

    /// Takes the result of a read or a write, and passes it on.
    int Note(int result)
    {
        if (result > 0)
            failingSince.reset();
        else if (result < 0 && !failingSince)
            failingSince = SystemMonotonicMS();
        return result;
    }

    /// Only opening it anew can help.
    bool IsBroken(MonotonicMs now) const { return failingSince && now >= *failingSince + kPatienceMs; }
};
