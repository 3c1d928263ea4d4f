#pragma once

#include <cstdint>

/// Wall-clock time in milliseconds since 1970-01-01 00:00 UTC. For time stamps: it jumps when the clock is set.
using EpochMs = uint64_t;

/// Steady time in milliseconds. For every time-out and retry; never stored or sent.
using MonotonicMs = uint64_t;

/// The wall clock, also stored in `out` when given. Prints a warning when it has gone backwards.
EpochMs SystemTimeMS(EpochMs* out = nullptr);

/// The wall clock in whole seconds, wide enough to pass 2038. Prints a warning when it has gone backwards.
int64_t SystemTime();

/// The steady clock, also stored in `out` when given.
MonotonicMs SystemMonotonicMS(MonotonicMs* out = nullptr);

/// The steady clock in whole seconds.
uint32_t SystemMonotonic();

/// Sets the system's wall clock. Returns 0; -1 when the process lacks the right.
[[nodiscard]] int SetSystemTimeMS(EpochMs time);
