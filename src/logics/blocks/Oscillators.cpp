// The blocks that switch on and off by themselves.

#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

constexpr double kShortestPeriodS = 0.001;

/// Runs free while "Enabled". It begins with an on phase, and again at each rising "Reset".
struct Logics_Pulser {
    Input<bool> enabled;
    Input<bool> reset;
    Operand<double> onPeriod{1.0};
    Operand<double> offPeriod{1.0};
    bool state = false;
    double timeToOn = 0;
    double timeToOff = 0;
    double nextSwitch = 0; ///< 0 until it is started.
    Edge resetEdge;

    static constexpr auto Ports()
    {
        using Self = Logics_Pulser;
        return std::tuple{In("Enabled", &Self::enabled),     In("Reset", &Self::reset),
                          In("OnPeriod", &Self::onPeriod),   In("OffPeriod", &Self::offPeriod),
                          Out("State", &Self::state),        Out("TimeToOn", &Self::timeToOn),
                          Out("TimeToOff", &Self::timeToOff)};
    }

    /// The length of the present phase.
    double Period() const { return std::max(kShortestPeriodS, state ? onPeriod.value : offPeriod.value); }
};

void Stop(Logics_Pulser& pulser)
{
    pulser.state = false;
    pulser.timeToOn = pulser.timeToOff = pulser.nextSwitch = 0;
}

/// Switches when that is due. Returns the time to the next switch.
double Advance(Logics_Pulser& pulser, double now)
{
    if (now >= pulser.nextSwitch) {
        // Counted from when it was due, so that the cycle does not drift with the passes.
        pulser.state = !pulser.state;
        pulser.nextSwitch = (pulser.nextSwitch != 0 ? pulser.nextSwitch : now) + pulser.Period();
        return pulser.Period();
    }
    if (pulser.nextSwitch - now <= pulser.Period())
        return pulser.nextSwitch - now;

    // The period has been shortened.
    pulser.nextSwitch = now + pulser.Period();
    return pulser.Period();
}

int Logics_Pulser_Initialize(Logics_Pulser& pulser, LogicsBlock& block)
{
    LogicsBlock_Read(block, "OnPeriod", pulser.onPeriod);
    LogicsBlock_Read(block, "OffPeriod", pulser.offPeriod);
    return 0;
}

void Logics_Pulser_Work(Logics_Pulser& pulser, double now, int /*pulse*/)
{
    pulser.onPeriod.Latch();
    pulser.offPeriod.Latch();
    if (!pulser.enabled.Or(true)) {
        Stop(pulser);
        pulser.resetEdge = {};
        return;
    }
    if (pulser.resetEdge.Rises(pulser.reset))
        Stop(pulser);

    const double left = Advance(pulser, now);
    pulser.timeToOff = pulser.state ? left : 0;
    pulser.timeToOn = pulser.state ? 0 : left;
}

/// On for "Duty" percent of each "Interval". Neither phase is shorter than "MinWidth".
struct Logics_PWM {
    Input<double> duty;
    Operand<double> interval{240.0};
    bool output = false;
    double timeToNext = 0;
    double minWidth = 1;
    bool startMode = false; ///< When set, the output changes only at 0 and 100 percent.
    double lastSwitch = -1; ///< So the first off phase counts from the boot.

    static constexpr auto Ports()
    {
        using Self = Logics_PWM;
        return std::tuple{In("Duty", &Self::duty), In("Interval", &Self::interval), Out("Output", &Self::output),
                          Out("TimeToNext", &Self::timeToNext)};
    }
};

struct Phases {
    double on;
    double off;
};

Phases Divide(double interval, double duty, double minWidth)
{
    const double on = duty / 100 * interval;
    if (on < minWidth)
        return {minWidth, interval - minWidth};
    if (interval - on < minWidth)
        return {interval - minWidth, minWidth};
    return {on, interval - on};
}

int Logics_PWM_Initialize(Logics_PWM& pwm, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Interval", pwm.interval);
    LogicsBlock_Read(block, "MinWidth", pwm.minWidth);
    LogicsBlock_Read(block, "StartMode", pwm.startMode);
    return 0;
}

void Logics_PWM_Work(Logics_PWM& pwm, double now, int /*pulse*/)
{
    if (!pwm.duty.Connected())
        return;
    const double duty = *pwm.duty;
    if (duty <= 0 || duty >= 100) {
        pwm.output = duty > 0;
        pwm.timeToNext = 0;
        return;
    }

    const Phases phases = Divide(pwm.interval.Read(), duty, pwm.minWidth);
    const bool turnsOn = pwm.output == pwm.startMode;
    const double due = pwm.lastSwitch + (turnsOn ? phases.off : phases.on);
    if (due <= now) {
        pwm.output = turnsOn;
        pwm.lastSwitch = now;
    }
    pwm.timeToNext = std::max(0.0, due - now);
}

} // namespace

extern const LogicsBlockType g_Logics_Pulser = BlockType<Logics_Pulser_Initialize, Logics_Pulser_Work>;
extern const LogicsBlockType g_Logics_PWM = BlockType<Logics_PWM_Initialize, Logics_PWM_Work>;
