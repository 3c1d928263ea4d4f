// The blocks that keep a total. Each total outlasts a restart.

#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

#include <cstdio>

namespace {

/// Counts the seconds for which "Active" is true.
struct Logics_TimeCounter {
    LogicsBlock* block = nullptr;
    Input<bool> active;
    Input<bool> reset;
    double time = 0;
    bool persistent = false; ///< Has no effect: the time is always stored.
    double lastActive = 0;   ///< 0 while it does not count.

    static constexpr auto Ports()
    {
        using Self = Logics_TimeCounter;
        return std::tuple{In("Active", &Self::active), In("Reset", &Self::reset), Out("Time", &Self::time)};
    }
};

int Logics_TimeCounter_Initialize(Logics_TimeCounter& counter, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Persistent", counter.persistent);
    LogicsBlock_Restore(block, "time", counter.time);
    return 0;
}

void Logics_TimeCounter_Work(Logics_TimeCounter& counter, double now, int pulse)
{
    if (counter.active.Connected()) {
        if (*counter.active && counter.lastActive > 0)
            counter.time += now - counter.lastActive;
        counter.lastActive = *counter.active ? now : 0;
    }
    if (counter.reset.Or(false))
        counter.time = counter.lastActive = 0;
    if (pulse != kNoPulse)
        LogicsBlock_SetStorage_WLDEC(*counter.block, "time", counter.time);
}

/// Adds "Factor" for each rising edge.
struct Logics_PulseCounter {
    LogicsBlock* block = nullptr;
    Input<bool> input;
    Input<bool> reset;
    double output = 0;
    double factor = 1;
    double autoResetAt = 0; ///< When above 0, a total that reaches it starts over from 0.
    Edge edge;

    static constexpr auto Ports()
    {
        using Self = Logics_PulseCounter;
        return std::tuple{In("Input", &Self::input), In("Reset", &Self::reset), Out("Output", &Self::output)};
    }
};

void SetTotal(Logics_PulseCounter& counter, double total)
{
    SetIfFinite(counter.output, total);
    LogicsBlock_SetStorage_WLDEC(*counter.block, "output", counter.output);
}

int Logics_PulseCounter_Initialize(Logics_PulseCounter& counter, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Factor", counter.factor);
    LogicsBlock_Read(block, "AutoResetAt", counter.autoResetAt);
    std::printf("_PulseCounter->m_AutoResetAt: %2.2f\r\n", counter.autoResetAt);
    LogicsBlock_Restore(block, "output", counter.output);
    return 0;
}

void Logics_PulseCounter_Work(Logics_PulseCounter& counter, double /*now*/, int /*pulse*/)
{
    if (!counter.input.Connected())
        return;

    if (counter.reset.Or(false)) {
        if (counter.output != 0)
            SetTotal(counter, 0);
    } else if (counter.edge.Rises(counter.input)) {
        const double total = counter.output + counter.factor;
        SetTotal(counter, counter.autoResetAt > 0 && total >= counter.autoResetAt ? 0 : total);
    }
}

/// Integrates a rate: with the default "Timeframe" of an hour, kilowatts become kilowatt-hours.
struct Logics_InstantaneousCounter {
    LogicsBlock* block = nullptr;
    Input<bool> enable;
    Input<double> value;
    Operand<double> factor{1.0};
    Input<bool> reset;
    double output = 0;
    double timeframe = 3600;
    double lastStep = 0; ///< 0 before the first.

    static constexpr auto Ports()
    {
        using Self = Logics_InstantaneousCounter;
        return std::tuple{In("Enable", &Self::enable), In("Value", &Self::value), In("Factor", &Self::factor),
                          In("Reset", &Self::reset), Out("Output", &Self::output)};
    }
};

int Logics_InstantaneousCounter_Initialize(Logics_InstantaneousCounter& counter, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Timeframe", counter.timeframe);
    LogicsBlock_Read(block, "Factor", counter.factor);
    LogicsBlock_Restore(block, "output", counter.output);
    return 0;
}

void Logics_InstantaneousCounter_Work(Logics_InstantaneousCounter& counter, double now, int pulse)
{
    if (!counter.value.Connected())
        return;
    const double since = std::exchange(counter.lastStep, now);
    if (since <= 0)
        return;

    const double factor = counter.factor.Latch();
    if (counter.enable.Or(true))
        SetIfFinite(counter.output, counter.output + (now - since) / counter.timeframe * *counter.value * factor);
    if (counter.reset.Or(false))
        counter.output = 0;
    if (pulse != kNoPulse)
        LogicsBlock_SetStorage_WLDEC(*counter.block, "output", counter.output);
}

} // namespace

extern const LogicsBlockType g_Logics_TimeCounter = BlockType<Logics_TimeCounter_Initialize, Logics_TimeCounter_Work>;
extern const LogicsBlockType g_Logics_PulseCounter =
    BlockType<Logics_PulseCounter_Initialize, Logics_PulseCounter_Work>;
extern const LogicsBlockType g_Logics_InstantaneousCounter =
    BlockType<Logics_InstantaneousCounter_Initialize, Logics_InstantaneousCounter_Work>;
