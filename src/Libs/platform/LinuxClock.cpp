/*
 * Reads and sets the Linux clocks as plain counts of time. The wall clock can jump when it is set,
 * so intervals are measured on the monotonic one.
 */
#include "Libs/Platform.h"

#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace {

uint64_t ReadMs(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    // Widened before the multiplication, which could overflow a 32-bit `time_t`.
    return static_cast<uint64_t>(time.tv_sec) * 1000 + static_cast<uint64_t>(time.tv_nsec / 1'000'000);
}

} // namespace

uint64_t Platform_WallClockMs()
{
    return ReadMs(CLOCK_REALTIME);
}

uint64_t Platform_MonotonicMs()
{
    return ReadMs(CLOCK_MONOTONIC);
}

uint64_t Platform_MonotonicNs()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(time.tv_nsec);
}

bool Platform_SetWallClockMs(uint64_t epochMs)
{
    timeval time{};
    time.tv_sec = static_cast<time_t>(epochMs / 1000);
    // 1234567 ms is 1234 seconds and 567000 microseconds.
    time.tv_usec = static_cast<suseconds_t>(epochMs % 1000 * 1000);
    return settimeofday(&time, nullptr) == 0;
}

void Platform_SleepUs(uint32_t microseconds)
{
    usleep(microseconds);
}

uint32_t Platform_ProcessorUs()
{
    // Not `clock`: with musl and a 32-bit `long` it fails for good after 36 minutes of processor time.
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // Wraps after about 71 minutes of processor time. The unsigned difference of two readings
    // stays right for spans shorter than that.
    return static_cast<uint32_t>(used.tv_sec) * 1'000'000 + static_cast<uint32_t>(used.tv_nsec / 1'000);
}
