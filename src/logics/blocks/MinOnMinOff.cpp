#include "Libs/Clock.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

/// Follows its input, but stays on and off for a least time each. That time keeps running across a restart.
struct Logics_MinOnMinOff {
    LogicsBlock* block = nullptr;
    Input<bool> input;
    Operand<double> minOn{60.0};
    Operand<double> minOff{60.0};
    bool output = false;
    bool blocked = false;
    double time = 0;
    bool started = false;
    double blockedUntil = 0; ///< Seconds of the wall clock, or 0.

    static constexpr auto Ports()
    {
        using Self = Logics_MinOnMinOff;
        return std::tuple{In("Input", &Self::input),    In("MinOn", &Self::minOn),      In("MinOff", &Self::minOff),
                          Out("Output", &Self::output), Out("Blocked", &Self::blocked), Out("Time", &Self::time)};
    }
};

void Store(Logics_MinOnMinOff& guard)
{
    // In this order, because the latest store decides when both reach the file.
    LogicsBlock_SetStorageValue(*guard.block, "currentOutput", guard.output);
    LogicsBlock_SetStorage_WLDEC(*guard.block, "nextTime", guard.blockedUntil, Flush::Now);
}

int Logics_MinOnMinOff_Initialize(Logics_MinOnMinOff& guard, LogicsBlock& block)
{
    LogicsBlock_Read(block, "MinOn", guard.minOn);
    LogicsBlock_Read(block, "MinOff", guard.minOff);
    LogicsBlock_Restore(block, "currentOutput", guard.output);
    LogicsBlock_Restore(block, "nextTime", guard.blockedUntil);
    return 0;
}

void Logics_MinOnMinOff_Work(Logics_MinOnMinOff& guard, double /*now*/, int /*pulse*/)
{
    if (!guard.input.Connected()) {
        guard.output = false;
        guard.time = 0;
        return;
    }
    // On the first pass the input's producer may not have worked yet.
    if (!std::exchange(guard.started, true))
        return;

    const double wallTime = static_cast<double>(SystemTimeMS()) / 1000;
    if (guard.blockedUntil == 0 && *guard.input != guard.output) {
        guard.output = *guard.input;
        SetIfFinite(guard.blockedUntil, wallTime + (guard.output ? guard.minOn : guard.minOff).Read());
        Store(guard);
    } else if (guard.blockedUntil != 0 && guard.blockedUntil <= wallTime) {
        guard.blockedUntil = 0;
        Store(guard);
    }
    guard.blocked = guard.blockedUntil > wallTime;
    guard.time = guard.blocked ? guard.blockedUntil - wallTime : 0;
}

} // namespace

extern const LogicsBlockType g_Logics_MinOnMinOff = BlockType<Logics_MinOnMinOff_Initialize, Logics_MinOnMinOff_Work>;
