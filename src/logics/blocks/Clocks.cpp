// The blocks that tell the time, in seconds.

#include "Libs/Clock.h"
#include "logics/LogicsBlockType.h"

namespace {

struct Dial {
    double time = 0;

    static constexpr auto Ports() { return std::tuple{Out("Time", &Dial::time)}; }
};

using Logics_SystemTime = Dial;
using Logics_TimeSinceBoot = Dial;

void Logics_SystemTime_Work(Logics_SystemTime& dial, double /*now*/, int /*pulse*/)
{
    dial.time = static_cast<double>(SystemTimeMS()) / 1000;
}

void Logics_TimeSinceBoot_Work(Logics_TimeSinceBoot& dial, double now, int /*pulse*/)
{
    dial.time = now;
}

struct Logics_SystemMonotonic {
    double monotonic = 0;

    static constexpr auto Ports() { return std::tuple{Out("Monotonic", &Logics_SystemMonotonic::monotonic)}; }
};

void Logics_SystemMonotonic_Work(Logics_SystemMonotonic& dial, double now, int /*pulse*/)
{
    dial.monotonic = now;
}

/// Counts from when its app was loaded.
struct Logics_TimeSinceStart : Dial {
    double start = 0;
};

int Logics_TimeSinceStart_Initialize(Logics_TimeSinceStart& dial, LogicsBlock& /*block*/)
{
    dial.start = static_cast<double>(SystemMonotonicMS()) / 1000;
    return 0;
}

void Logics_TimeSinceStart_Work(Logics_TimeSinceStart& dial, double now, int /*pulse*/)
{
    dial.time = now - dial.start;
}

} // namespace

extern const LogicsBlockType g_Logics_SystemTime = BlockType<nullptr, Logics_SystemTime_Work>;
extern const LogicsBlockType g_Logics_TimeSinceBoot = BlockType<nullptr, Logics_TimeSinceBoot_Work>;
extern const LogicsBlockType g_Logics_SystemMonotonic = BlockType<nullptr, Logics_SystemMonotonic_Work>;
extern const LogicsBlockType g_Logics_TimeSinceStart =
    BlockType<Logics_TimeSinceStart_Initialize, Logics_TimeSinceStart_Work>;
