// The two PID blocks. They decide when their engine computes, and damp what it gives.

#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/PID.h"
#include "logics/blocks/Signals.h"

namespace {

/// Limits how fast the output moves.
struct Damping {
    double time = 100; ///< Seconds to cross the whole range. At 0 or less there is no damping.
    double rate = 0;   ///< Per second.
    double value = 0;
    double lastStep = 0; ///< 0 before the first.
};

/// What both blocks have.
struct Regulator {
    Input<double> temperature;
    Operand<double> setPoint{20.0};
    Operand<double> proportional{1.0};
    Operand<double> integral{1200.0};
    Operand<double> derivative{1.0};
    double output = 0;
    double undamped = 0;
    double raw = 0;
    // The engines take setpoint minus input, so their error has the opposite sign: at 22 with a
    // setpoint of 20 this is 2 and theirs is -2. The dead zone looks only at the size.
    double error = 0; ///< Positive when it is too warm.
    double deadZone = 0;
    // The engine keeps pointers to these two fields and to `setPoint.value`, so the block must
    // stay at its address once Initialize has run.
    double processValue = 0; ///< The engine reads this...
    double engineOutput = 0; ///< ...and writes this.
    // False until the first computation, which waits for neither the dead zone nor the sample
    // timer.
    bool computed = false;
    Damping damping;

    static constexpr auto Ports()
    {
        using Self = Regulator;
        return std::tuple{In("Temperature", &Self::temperature),
                          In("SetPoint", &Self::setPoint),
                          In("Proportional", &Self::proportional),
                          In("Integral", &Self::integral),
                          In("Derivative", &Self::derivative),
                          Out("Output", &Self::output),
                          Out("Undamped", &Self::undamped),
                          Out("Raw", &Self::raw),
                          Out("Error", &Self::error)};
    }
};

// Must run before the engine is created, which takes the gains read here. The caller has to know
// its limits by then, because they give the damping rate.
void Regulator_Initialize(Regulator& regulator, LogicsBlock& block, double low, double high)
{
    LogicsBlock_Read(block, "SetPoint", regulator.setPoint);
    LogicsBlock_Read(block, "Proportional", regulator.proportional);
    LogicsBlock_Read(block, "Integral", regulator.integral);
    LogicsBlock_Read(block, "Derivative", regulator.derivative);
    LogicsBlock_Read(block, "DeadZone", regulator.deadZone);

    Damping& damping = regulator.damping;
    LogicsBlock_Read(block, "Damping", damping.time);
    // A range of 0 to 100 and a time of 50 give 2 per second. Equal limits would give a rate of 0
    // and freeze the output, so they get 1. The rate is not worked out again when limits change
    // later.
    if (damping.time > 0)
        damping.rate = low == high ? 1.0 : std::abs(high - low) / damping.time;
}

/// The frame of a pass. `Regulate` sets "Undamped" and "Output".
template <auto Regulate, class Block>
void Regulator_Work(Block& regulator, double now, int /*pulse*/)
{
    if (regulator.temperature.Connected()) {
        // Process value and setpoint must both be fresh before `Regulate`, because the engine
        // reads them through its pointers.
        regulator.processValue = *regulator.temperature;
        regulator.error = regulator.processValue - regulator.setPoint.Latch();
        Regulate(regulator, now);
    } else {
        // The engine, "Undamped" and the damping keep their state meanwhile, and regulation goes
        // on from it when the temperature is back.
        regulator.output = regulator.error = 0;
    }
    regulator.output = ZeroIfNaN(regulator.output);
    regulator.undamped = ZeroIfNaN(regulator.undamped);
    regulator.raw = regulator.engine.raw;
}

bool OutsideDeadZone(const Regulator& regulator)
{
    // An error exactly at the edge counts as inside, and so does a NaN, for which the comparison
    // is false.
    return std::abs(regulator.error) > regulator.deadZone;
}

/// Latches all of them, and tells whether one has changed.
bool LatchChanges(auto&... operands)
{
    // NaN differs even from itself. Without the last test an operand that stays NaN would count as
    // changed on every pass, and `Logics_PIDRegulator` would then tune for ever and never compute.
    const auto changes = [](Operand<double>& operand) {
        const double old = operand.value;
        return operand.Latch() != old && !(std::isnan(old) && std::isnan(operand.value));
    };
    // Every operand is latched: no short cut may skip one.
    return (int{changes(operands)} | ...) != 0;
}

/// A damped output is cut to two decimals.
double Damp(Damping& damping, double target, double now)
{
    if (damping.time <= 0)
        return target;
    // The first call only notes the time and does not move the value. Later, a rate of 2 and 0.5
    // seconds move it from 10 to 11 on the way to 50.
    const double elapsed = damping.lastStep != 0 ? now - damping.lastStep : 0;
    damping.lastStep = now;
    SetIfFinite(damping.value, MoveTowards(damping.value, target, elapsed * damping.rate));
    // Only the returned copy is cut. Steps of 0.005 still add up in `damping.value`, whereas they
    // would be lost each time if the cut value were kept.
    return static_cast<double>(Saturate<int64_t>(damping.value * 100)) / 100;
}

/// Over `PID1`. "Lock" gives "LockValue" in place of each computation, so it does not act inside the dead zone.
struct Logics_PIDRegulator : Regulator {
    Input<bool> lock;
    Input<bool> reverse;
    double lockValue = 0;
    double holdUntil = 0; ///< "Undamped" rests until then.
    PID1 engine;

    static constexpr auto Ports()
    {
        using Self = Logics_PIDRegulator;
        return std::tuple_cat(Regulator::Ports(), std::tuple{In("Lock", &Self::lock), In("Reverse", &Self::reverse)});
    }
};

void Tune(Logics_PIDRegulator& regulator, bool reverse)
{
    // The direction goes first, because PID1_tune gives the new gains their sign from it. Each
    // call also clears the integral and the last error.
    PID1_direction(regulator.engine, reverse ? PIDDirection::Reverse : PIDDirection::Direct);
    PID1_tune(regulator.engine, regulator.proportional.value, regulator.integral.value, regulator.derivative.value);
}

int Logics_PIDRegulator_Initialize(Logics_PIDRegulator& regulator, LogicsBlock& block)
{
    double minimum = 0, maximum = 100, sampleTime = 0.1;
    uint32_t direction = 0;
    // The default has to stand before Regulator_Initialize reads "DeadZone".
    regulator.deadZone = 0.1;
    LogicsBlock_Read(block, "Min", minimum);
    LogicsBlock_Read(block, "Max", maximum);
    LogicsBlock_Read(block, "SampleTime", sampleTime);
    LogicsBlock_Read(block, "Direction", direction);
    LogicsBlock_Read(block, "LockValue", regulator.lockValue);
    Regulator_Initialize(regulator, block, minimum, maximum);

    // Creation resets the engine to its own limits and sample time, so the configured ones follow
    // it. The engine stays in manual mode until all is set, which keeps PID1_limits from touching
    // `engineOutput`.
    PID1_create(regulator.engine, regulator.processValue, regulator.engineOutput, regulator.setPoint.value,
                regulator.proportional.value, regulator.integral.value, regulator.derivative.value);
    PID1_limits(regulator.engine, minimum, maximum);
    PID1_setsampletime(regulator.engine, sampleTime);
    Tune(regulator, direction == 1);
    PID1_auto(regulator.engine);
    return 0;
}

void Compute(Logics_PIDRegulator& regulator, double now)
{
    if (!regulator.computed || (OutsideDeadZone(regulator) && PID1_need_compute(regulator.engine, now))) {
        PID1_compute(regulator.engine, regulator.lock.Or(false), regulator.lockValue, Saturate<uint64_t>(now));
        regulator.computed = true;
    }

    // Once shut or fully open, it stays so for a second, whatever "Min" and "Max" are.
    constexpr double kShut = 0, kFullyOpen = 100, kHoldS = 1;
    // The engine goes on computing during the hold. If "Undamped" reaches 100 at 20.0 and the
    // engine falls to 90 at 20.3, the 90 is taken over at 21.0.
    if (now < regulator.holdUntil)
        return;
    regulator.undamped = regulator.engineOutput;
    regulator.holdUntil = regulator.undamped <= kShut || regulator.undamped >= kFullyOpen ? now + kHoldS : 0;
}

void RegulateByGains(Logics_PIDRegulator& regulator, double now)
{
    const bool newGains = LatchChanges(regulator.proportional, regulator.integral, regulator.derivative);
    const bool wasReverse = regulator.engine.direction == PIDDirection::Reverse;
    // Without a "Reverse" signal the present direction stays, at first the one from "Direction".
    const bool reverse = regulator.reverse.Or(wasReverse);
    // A pass that tunes does not compute, so "Undamped" rests for that pass while the damping
    // still moves towards it.
    if (newGains || reverse != wasReverse)
        Tune(regulator, reverse);
    else
        Compute(regulator, now);
    regulator.output = Damp(regulator.damping, regulator.undamped, now);
}

constexpr auto Logics_PIDRegulator_Work = Regulator_Work<RegulateByGains, Logics_PIDRegulator>;

/// Over `PID2`. While "Pilot" is true the output is "Position", and regulation later goes on from there.
struct Logics_PIDRegulatorv2 : Regulator {
    Operand<double> lowLimit{0.0};
    Operand<double> highLimit{100.0};
    Input<bool> pilot;
    Input<double> position;
    bool integralActive = false;
    uint32_t direction = 0; ///< Not applied: this block always acts directly.
    PID2 engine;

    static constexpr auto Ports()
    {
        using Self = Logics_PIDRegulatorv2;
        return std::tuple_cat(Regulator::Ports(),
                              std::tuple{In("LowLimit", &Self::lowLimit), In("HighLimit", &Self::highLimit),
                                         In("Pilot", &Self::pilot), In("Position", &Self::position),
                                         Out("IntegralActive", &Self::integralActive)});
    }
};

int Logics_PIDRegulatorv2_Initialize(Logics_PIDRegulatorv2& regulator, LogicsBlock& block)
{
    double errorLimit = 0, offset = 0, sampleTime = 1;
    LogicsBlock_Read(block, "LowLimit", regulator.lowLimit);
    LogicsBlock_Read(block, "HighLimit", regulator.highLimit);
    LogicsBlock_Read(block, "IntegrErrLimit", errorLimit);
    LogicsBlock_Read(block, "Offset", offset);
    LogicsBlock_Read(block, "SampleTime", sampleTime);
    LogicsBlock_Read(block, "Direction", regulator.direction);
    Regulator_Initialize(regulator, block, regulator.lowLimit.value, regulator.highLimit.value);
    // A derivative of 0 or less is replaced here, and FollowTuning passes over such values later,
    // so the engine keeps a positive one.
    if (regulator.derivative.value <= 0)
        regulator.derivative.value = 1;

    PID2_init(regulator.engine, regulator.processValue, regulator.engineOutput, regulator.setPoint.value,
              regulator.proportional.value, regulator.integral.value, regulator.derivative.value, errorLimit, offset);
    // PID2_init has left the limits at 0 to 100. A pair that is refused here leaves those in
    // force.
    PID2_limits(regulator.engine, regulator.lowLimit.value, regulator.highLimit.value);
    PID2_setsampletime(regulator.engine, sampleTime);
    return 0;
}

void FollowTuning(Logics_PIDRegulatorv2& regulator)
{
    // Each group is latched in a statement of its own, so that a change in one cannot keep another
    // from being latched. PID2_tune keeps the integral, so this pass may still compute.
    const bool newGains = LatchChanges(regulator.proportional, regulator.integral);
    const bool newDerivative = regulator.derivative.Read() > 0 && LatchChanges(regulator.derivative);
    const bool newLimits = LatchChanges(regulator.lowLimit, regulator.highLimit);
    if (newLimits)
        PID2_limits(regulator.engine, regulator.lowLimit.value, regulator.highLimit.value);
    if (newGains || newDerivative || newLimits)
        PID2_tune(regulator.engine, regulator.proportional.value, regulator.integral.value, regulator.derivative.value);
}

void RegulateByBand(Logics_PIDRegulatorv2& regulator, double now)
{
    FollowTuning(regulator);
    const bool piloted = regulator.pilot.Or(false);
    // This stops the sample timer on every piloted pass, so PID2_need_compute below can only start
    // it again and return false, and the position stands. Just the very first computation runs
    // regardless. After piloting, at least one sample time passes before the next.
    if (piloted && regulator.position.Connected())
        PID2_setOutput(regulator.engine, *regulator.position);
    if (!regulator.computed || (OutsideDeadZone(regulator) && PID2_need_compute(regulator.engine, now))) {
        PID2_compute(regulator.engine, now);
        regulator.computed = true;
    }
    regulator.integralActive = regulator.engine.integralActive;
    regulator.undamped = regulator.engineOutput;

    Damping& damping = regulator.damping;
    if (piloted) {
        regulator.output = regulator.undamped;
        // Lets the damping follow, so that it later starts from the piloted output and not from
        // where it stood before.
        SetIfFinite(damping.value, regulator.undamped);
    } else {
        // The damped value starts at 0, which may lie outside the limits: with 20 to 80 it begins
        // at 20. It is also pulled in when the limits move.
        SetIfFinite(damping.value, Limit(damping.value, regulator.lowLimit.value, regulator.highLimit.value));
        regulator.output = Damp(damping, regulator.undamped, now);
    }
}

constexpr auto Logics_PIDRegulatorv2_Work = Regulator_Work<RegulateByBand, Logics_PIDRegulatorv2>;

} // namespace

extern const LogicsBlockType g_Logics_PIDRegulator =
    BlockType<Logics_PIDRegulator_Initialize, Logics_PIDRegulator_Work>;
extern const LogicsBlockType g_Logics_PIDRegulatorv2 =
    BlockType<Logics_PIDRegulatorv2_Initialize, Logics_PIDRegulatorv2_Work>;
