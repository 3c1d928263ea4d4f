// Blocks that turn a measurement into the condition of an alarm. They are pure logic, and need no alarm service.

#include "Libs/Log.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

/// True when the input has been beyond a limit for the delay, and until it is back by the differential.
struct Logics_AnalogAlarm {
    enum class Type : uint32_t { High, Low };

    Input<double> input;
    Operand<double> reference;
    Operand<double> referenceShift;
    Operand<double> differential;
    Operand<double> delayTime;
    Input<bool> disable;
    Type type = Type::High;

    bool status = false;
    double timeToAlarm = 0;

    // When the input went beyond the limit. Stays set while `status` is true, and is empty
    // whenever the alarm is clear.
    std::optional<double> pendingSince;

    static constexpr auto Ports()
    {
        using Self = Logics_AnalogAlarm;
        return std::tuple{In("Input", &Self::input),
                          In("Reference", &Self::reference),
                          In("ReferenceShift", &Self::referenceShift),
                          In("Differential", &Self::differential),
                          In("DelayTime", &Self::delayTime),
                          In("Disable", &Self::disable),
                          Out("Status", &Self::status),
                          Out("TimeToAlarm", &Self::timeToAlarm)};
    }
};

// Forgets the start of the delay as well, so the next excursion waits the full time again.
void Clear(Logics_AnalogAlarm& alarm)
{
    alarm.status = false;
    alarm.timeToAlarm = 0;
    alarm.pendingSince.reset();
}

/// The first pass only starts the delay, even one of 0.
void RunDelay(Logics_AnalogAlarm& alarm, double delay, double now)
{
    if (!alarm.pendingSince) {
        alarm.pendingSince = now;
        alarm.timeToAlarm = delay;
        return;
    }
    // Worked out anew on each pass, so a changed delay applies to one that is already running.
    // Pending since 100 with a delay of 30, a pass at 120 shows 10 left, and one at 130 sets the
    // status.
    const double end = *alarm.pendingSince + delay;
    alarm.status = end <= now;
    alarm.timeToAlarm = alarm.status ? 0 : end - now;
}

int Logics_AnalogAlarm_Initialize(Logics_AnalogAlarm& alarm, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Type", alarm.type);
    LogicsBlock_Read(block, "Reference", alarm.reference);
    LogicsBlock_Read(block, "ReferenceShift", alarm.referenceShift);
    LogicsBlock_Read(block, "Differential", alarm.differential);
    LogicsBlock_Read(block, "DelayTime", alarm.delayTime);
    return 0;
}

void Logics_AnalogAlarm_Work(Logics_AnalogAlarm& alarm, double now, int /*pulse*/)
{
    // Without an input the outputs and the start of a delay stay as they are, and Disable is not
    // looked at.
    if (!alarm.input.Connected())
        return;
    if (alarm.disable.Or(false))
        return Clear(alarm);

    const double value = *alarm.input;
    // Latched on each pass that gets here, even while the alarm is on, so that the last connected
    // values remain in use after a disconnection.
    const double limit = alarm.reference.Latch() + alarm.referenceShift.Latch();
    const double differential = alarm.differential.Latch();
    const double delay = alarm.delayTime.Latch();
    // For a type that is neither, both are false and the alarm does not come on.
    const bool high = alarm.type == Logics_AnalogAlarm::Type::High;
    const bool low = alarm.type == Logics_AnalogAlarm::Type::Low;

    // With reference 80, shift 5 and differential 3, a high alarm starts its delay at 85 and
    // clears at 82. A low one starts at 85 and clears at 88.
    if (alarm.status) {
        if ((high && value <= limit - differential) || (low && value >= limit + differential))
            Clear(alarm);
    } else if ((high && value >= limit) || (low && value <= limit)) {
        RunDelay(alarm, delay, now);
    } else {
        // Back within the limit before the delay has ended: the excursion has to be unbroken to
        // raise the alarm.
        Clear(alarm);
    }
}

/// Follows its input, and latches when that has risen often enough within one window of time.
struct Logics_BinaryAlarm {
    Input<bool> input;
    Input<bool> reset;
    Operand<double> latchTime; ///< The length of a window; 0 for one that never ends.
    // How many rises within one window latch the alarm. At 0 or 1 the first one does.
    Operand<double> latchCount;

    bool status = false;
    bool latch = false;
    double latchTimer = 0;
    double latchCounter = 0;

    Edge edge;
    // Empty until the first window opens, and again after a reset.
    std::optional<double> windowStart;

    static constexpr auto Ports()
    {
        using Self = Logics_BinaryAlarm;
        return std::tuple{In("Input", &Self::input),
                          In("Reset", &Self::reset),
                          In("LatchTime", &Self::latchTime),
                          In("LatchCount", &Self::latchCount),
                          Out("Status", &Self::status),
                          Out("Latch", &Self::latch),
                          Out("LatchTimer", &Self::latchTimer),
                          Out("LatchCounter", &Self::latchCounter)};
    }
};

int Logics_BinaryAlarm_Initialize(Logics_BinaryAlarm& alarm, LogicsBlock& block)
{
    LogicsBlock_Read(block, "LatchTime", alarm.latchTime);
    LogicsBlock_Read(block, "LatchCount", alarm.latchCount);
    return 0;
}

void Logics_BinaryAlarm_Work(Logics_BinaryAlarm& alarm, double now, int /*pulse*/)
{
    // Stands before the check of the input, so a latched alarm can be reset even when its input is
    // unconnected. While Reset is held, nothing is counted.
    if (alarm.reset.Or(false)) {
        alarm.status = alarm.latch = false;
        alarm.latchTimer = alarm.latchCounter = 0;
        alarm.windowStart.reset();
        return;
    }
    if (!alarm.input.Connected())
        return;

    const double window = alarm.latchTime.Latch();
    const double count = alarm.latchCount.Latch();
    // Only Reset leaves this state. The timer and the counter now show fixed values and measure
    // nothing: with a count of 3, the counter shows 4.
    if (alarm.latch) {
        alarm.status = true;
        alarm.latchTimer = window;
        alarm.latchCounter = count + 1;
    } else if (window > 0 && (!alarm.windowStart || *alarm.windowStart + window <= now)) {
        // Windows follow one another and do not slide: with a length of 10 from 100, rises at 108
        // and 109 are forgotten when the next window opens, and do not add up with one at 112.
        // This pass only opens the window; the status stays as it was, and the input is read from
        // the next pass on.
        alarm.windowStart = now;
        alarm.latchCounter = 0;
        alarm.latchTimer = std::floor(window);
    } else {
        if (alarm.edge.Rises(alarm.input))
            alarm.latch = ++alarm.latchCounter >= count;
        alarm.status = alarm.latch || *alarm.input;
        // The start is set here whenever the window is above 0, since the branch above would have
        // taken the pass otherwise. Opened at 100 with a length of 10, it shows 6 at 103.4.
        alarm.latchTimer = window > 0 ? std::floor(*alarm.windowStart + window - now) : 0;
    }
}

/// Sums the risk of mould over time, and switches on that sum with a hysteresis.
struct Logics_MoldRisk {
    static constexpr double kSecondsPerUnit = 1000;

    Input<double> temperature;
    Input<double> humidity;
    Operand<double> speed{1.0};
    Operand<double> trigThreshold;
    Operand<double> trigHysteresis;
    Operand<double> tempThreshold{20.0};
    Operand<double> humidThreshold{60.0};
    Input<bool> reset;

    // Not in the port table; `FindOutput` gives it to a BOOL port of any name.
    bool alarm = false;
    double risk = 0;
    double cumulative = 0;

    double sum = 0; ///< Outlasts a reset.
    // Empty until a pass has run with both inputs connected and no reset.
    std::optional<double> lastPass;

    static constexpr auto Ports()
    {
        using Self = Logics_MoldRisk;
        return std::tuple{In("Temperature", &Self::temperature),
                          In("Humidity", &Self::humidity),
                          In("Speed", &Self::speed),
                          In("TrigThreshold", &Self::trigThreshold),
                          In("TrigHysteresis", &Self::trigHysteresis),
                          In("TempThreshold", &Self::tempThreshold),
                          In("HumidThreshold", &Self::humidThreshold),
                          In("Reset", &Self::reset),
                          Out("Risk", &Self::risk),
                          Out("Cumulative", &Self::cumulative)};
    }

    /// Stored apps may have any name for the one BOOL output.
    void* FindOutput(LogicsPort port) { return port.type == LogicsValueType::Bool ? &alarm : nullptr; }
};

/// There is no model of the risk: whatever the climate, it is 0.
double RiskOf(double /*degreesAboveThreshold*/, double /*humidityAboveThreshold*/)
{
    return 0;
}

int Logics_MoldRisk_Initialize(Logics_MoldRisk& mold, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Speed", mold.speed);
    LogicsBlock_Read(block, "TrigThreshold", mold.trigThreshold);
    LogicsBlock_Read(block, "TrigHysteresis", mold.trigHysteresis);
    LogicsBlock_Read(block, "TempThreshold", mold.tempThreshold);
    LogicsBlock_Read(block, "HumidThreshold", mold.humidThreshold);
    return 0;
}

void Logics_MoldRisk_Work(Logics_MoldRisk& mold, double now, int /*pulse*/)
{
    if (!mold.temperature.Connected() || !mold.humidity.Connected() || mold.reset.Or(false)) {
        mold.alarm = false;
        mold.risk = mold.cumulative = 0;
        // Keeps the time spent in a reset or without inputs out of the sum: the next working pass
        // only notes its time, and the one after it measures from there.
        mold.lastPass.reset();
        return;
    }
    const std::optional<double> previous = std::exchange(mold.lastPass, now);
    if (!previous)
        return;

    mold.risk = RiskOf(*mold.temperature - mold.tempThreshold.Latch(), *mold.humidity - mold.humidThreshold.Latch());
    const double elapsed = (now - *previous) / Logics_MoldRisk::kSecondsPerUnit;
    SetIfFinite(mold.sum, mold.sum + elapsed * mold.risk * mold.speed.Latch());
    mold.cumulative = mold.sum;

    const double threshold = mold.trigThreshold.Latch();
    const double hysteresis = mold.trigHysteresis.Latch();
    // With threshold 10 and hysteresis 2, the alarm goes on above 10 and off below 8, and from 8
    // to 10 it stays as it is. The exchange limits the log to the passes where it changes.
    if (mold.sum > threshold) {
        if (!std::exchange(mold.alarm, true))
            wrintf("ALARM ON: %2.2lf", mold.sum);
    } else if (mold.sum < threshold - hysteresis && std::exchange(mold.alarm, false)) {
        wrintf("ALARM OFF: %2.2lf", mold.sum);
    }
}

} // namespace

// `extern` is needed because a `const` at namespace scope is otherwise local to its source file.
// These types pass no Dispose, since what they hold lies in the record itself.
extern const LogicsBlockType g_Logics_AnalogAlarm = BlockType<Logics_AnalogAlarm_Initialize, Logics_AnalogAlarm_Work>;
extern const LogicsBlockType g_Logics_BinaryAlarm = BlockType<Logics_BinaryAlarm_Initialize, Logics_BinaryAlarm_Work>;
extern const LogicsBlockType g_Logics_MoldRisk = BlockType<Logics_MoldRisk_Initialize, Logics_MoldRisk_Work>;
