#pragma once

#include <cstdint>

// The one seam between the program and the passing of time. The program links platform/LinuxClock.cpp behind it;
// the tests link a clock that moves only when told. Everything else reads the time through Clock.h.

/// Milliseconds since 1970-01-01 00:00 UTC.
uint64_t Platform_WallClockMs();

/// Milliseconds of a clock that is never set.
uint64_t Platform_MonotonicMs();

/// The same clock in nanoseconds, for timing the characters on a serial line.
uint64_t Platform_MonotonicNs();

/// Microseconds of processor time that the process has used. It wraps, so only differences count.
uint32_t Platform_ProcessorUs();

/// Returns false when the system refuses.
[[nodiscard]] bool Platform_SetWallClockMs(uint64_t epochMs);

void Platform_SleepUs(uint32_t microseconds);
