#include "Libs/Clock.h"

#include "Libs/Platform.h"

#include <cstdio>
#include <utility>

EpochMs SystemTimeMS(EpochMs* out)
{
    static EpochMs last = 0;
    const EpochMs now = Platform_WallClockMs();
    if (now < std::exchange(last, now))
        std::puts("Warning! SystemTimeMS har been reversed!\r");
    if (out)
        *out = now;
    return now;
}

int64_t SystemTime()
{
    static int64_t last = 0;
    const auto now = static_cast<int64_t>(Platform_WallClockMs() / 1000);
    if (now < std::exchange(last, now))
        std::puts("Warning! SystemTime har been reversed!\r");
    return now;
}

MonotonicMs SystemMonotonicMS(MonotonicMs* out)
{
    const MonotonicMs now = Platform_MonotonicMs();
    if (out)
        *out = now;
    return now;
}

uint32_t SystemMonotonic()
{
    return static_cast<uint32_t>(SystemMonotonicMS() / 1000);
}

int SetSystemTimeMS(EpochMs time)
{
    return Platform_SetWallClockMs(time) ? 0 : -1;
}
