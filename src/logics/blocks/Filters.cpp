// The blocks that calm an analog value.

#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

/// Follows its input by at most "Span" in "Time" seconds. "Set" jumps to the input, and "Pause" holds the output.
struct Logics_Damper {
    Input<double> input;
    Input<bool> set;
    Input<bool> pause;
    Operand<double> span{1.0};
    Operand<double> time{1.0};
    double output = 0;
    double acceleration = 0; ///< Has no effect.
    double braking = 0;      ///< Has no effect.
    double lastStep = 0;     ///< 0 before the first. A jump is not a step.

    static constexpr auto Ports()
    {
        using Self = Logics_Damper;
        return std::tuple{In("Input", &Self::input), In("Set", &Self::set),   In("Pause", &Self::pause),
                          In("Span", &Self::span),   In("Time", &Self::time), Out("Output", &Self::output)};
    }
};

double NextOutput(Logics_Damper& damper, double now)
{
    if (damper.set.Or(false))
        return *damper.input;
    if (damper.pause.Or(false)) {
        damper.lastStep = now;
        return damper.output;
    }

    // From an infinite output no number of steps would lead back.
    const double span = damper.span.Latch();
    const double time = damper.time.Latch();
    if (span == 0 || time == 0 || std::isinf(damper.output))
        return *damper.input;
    const double elapsed = now - std::exchange(damper.lastStep, now);
    return MoveTowards(damper.output, *damper.input, elapsed * (span / time));
}

int Logics_Damper_Initialize(Logics_Damper& damper, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Span", damper.span);
    LogicsBlock_Read(block, "Time", damper.time);
    LogicsBlock_Read(block, "Acceleration", damper.acceleration);
    LogicsBlock_Read(block, "Break", damper.braking);
    return 0;
}

void Logics_Damper_Work(Logics_Damper& damper, double now, int /*pulse*/)
{
    if (damper.lastStep == 0)
        damper.lastStep = now;
    else if (damper.input.Connected())
        damper.output = ZeroIfNaN(NextOutput(damper, now));
}

/// Exponential smoothing, a step for each pass. A deviation below "Threshold" is smoothed harder, by "Aggression".
/// After a restart the stored output holds for "StartupTime", while the sensors settle.
struct Logics_AnalogFilter {
    LogicsBlock* block = nullptr;
    Input<double> input;
    Input<bool> bypass;
    Operand<double> level{10.0};
    Operand<double> threshold{10.0};
    Operand<double> aggression{10.0};
    double output = 0;
    double strength = 0;
    double startupTime = 10;
    double startupEnd = 0; ///< 0 before the first pass with an input.
    double lastStep = 0;   ///< 0 before the first.

    static constexpr auto Ports()
    {
        using Self = Logics_AnalogFilter;
        return std::tuple{In("Input", &Self::input),           In("Bypass", &Self::bypass),
                          In("Level", &Self::level),           In("Threshold", &Self::threshold),
                          In("Aggression", &Self::aggression), Out("Output", &Self::output),
                          Out("Strength", &Self::strength)};
    }
};

double Smooth(Logics_AnalogFilter& filter, double now)
{
    const double elapsed = filter.lastStep != 0 ? now - filter.lastStep : 0;
    const double deviation = *filter.input - filter.output;
    const double extra = std::abs(deviation) < filter.threshold.value ? filter.aggression.value : 0;
    // The time between passes hardly counts, and running sites are tuned to that.
    filter.strength = (elapsed / 1000 + 1) * (filter.level.value + extra);
    return filter.output + deviation / (filter.strength + 1);
}

int Logics_AnalogFilter_Initialize(Logics_AnalogFilter& filter, LogicsBlock& block)
{
    LogicsBlock_Read(block, "StartupTime", filter.startupTime);
    LogicsBlock_Read(block, "Level", filter.level);
    LogicsBlock_Read(block, "Threshold", filter.threshold);
    LogicsBlock_Read(block, "Aggression", filter.aggression);
    LogicsBlock_Restore(block, "output", filter.output);
    return 0;
}

void Logics_AnalogFilter_Work(Logics_AnalogFilter& filter, double now, int pulse)
{
    if (!filter.input.Connected())
        return;
    filter.level.Latch();
    filter.threshold.Latch();
    filter.aggression.Latch();
    if (filter.startupEnd == 0) {
        filter.startupEnd = now + filter.startupTime;
        return;
    }
    if (now < filter.startupEnd)
        return;

    SetIfFinite(filter.output, filter.bypass.Or(false) ? *filter.input : Smooth(filter, now));
    filter.lastStep = now;
    if (pulse != kNoPulse)
        LogicsBlock_SetStorage_WLDEC(*filter.block, "output", filter.output);
}

} // namespace

extern const LogicsBlockType g_Logics_Damper = BlockType<Logics_Damper_Initialize, Logics_Damper_Work>;
extern const LogicsBlockType g_Logics_AnalogFilter =
    BlockType<Logics_AnalogFilter_Initialize, Logics_AnalogFilter_Work>;
