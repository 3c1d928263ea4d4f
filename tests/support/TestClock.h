#pragma once

#include "Libs/Clock.h"

/// The clock behind every test. It moves only when told, and is new at the start of each test.
struct TestClock {
    EpochMs wall = 1'700'000'000'000; ///< 2023-11-14 22:13:20 UTC.
    MonotonicMs monotonic = 1'000'000;
    uint64_t stepPerReadMs = 0; ///< For code that waits actively: each reading of the steady clock moves both on.
    uint64_t sleptUs = 0;       ///< The sum of all sleeps. Sleeping does not move the clock.
    uint32_t processorUs = 0;   ///< The processor time used.
    bool refuseSet = false;     ///< As for a process without the right to set the clock.

    void Advance(uint64_t ms)
    {
        wall += ms;
        monotonic += ms;
    }
};

extern TestClock g_TestClock;

/// Sets the local time zone from a POSIX rule. Each test starts in UTC.
void SetTimeZone(const char* rule);

inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
