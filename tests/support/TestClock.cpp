#include "support/TestClock.h"

#include "Libs/Platform.h"

#include <cstdlib>
#include <ctime>

TestClock g_TestClock;

void SetTimeZone(const char* rule)
{
    setenv("TZ", rule, 1);
    tzset();
}

uint64_t Platform_WallClockMs()
{
    return g_TestClock.wall;
}

uint64_t Platform_MonotonicMs()
{
    g_TestClock.Advance(g_TestClock.stepPerReadMs);
    return g_TestClock.monotonic;
}

uint64_t Platform_MonotonicNs()
{
    return Platform_MonotonicMs() * 1'000'000;
}

uint32_t Platform_ProcessorUs()
{
    return g_TestClock.processorUs;
}

bool Platform_SetWallClockMs(uint64_t epochMs)
{
    if (g_TestClock.refuseSet)
        return false;
    g_TestClock.wall = epochMs;
    return true;
}

void Platform_SleepUs(uint32_t microseconds)
{
    g_TestClock.sleptUs += microseconds;
}
