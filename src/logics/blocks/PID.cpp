/*
 * Turns the difference between a setpoint and a process value into a limited output, in two ways.
 * For either engine the caller sets it up, then asks whether a step is due and computes if so; the
 * step leaves behind the error, integral and time that the next one builds on. Reverse action is
 * kept as negated tuning values, so the formulas need no branch for it. The tuning calls therefore
 * expect values of 0 or more and apply the sign themselves.
 */
#include "logics/blocks/PID.h"

#include "logics/blocks/Signals.h"

#include <cstdio>

namespace {

void Negate(auto&... gains)
{
    ((gains = -gains), ...);
}

/// All that a `PID2` makes of the present error, but for the integral.
struct Terms {
    double error;
    double gain;
    double proportional;
    double derivative;
    double bias;

    double With(double integral) const { return proportional + integral + derivative + bias; }
};

Terms TermsOf(const PID2& pid)
{
    const double error = *pid.setpoint - *pid.input;
    // With limits 0 to 100 and a band of 20 the gain is 5, so an error of 4 gives a proportional
    // part of 20.
    const double gain = (pid.maximum - pid.minimum) / pid.band;
    return {error, gain, gain * error, (error - pid.lastError) / pid.sampleTime * pid.derivativeGain, pid.bias};
}

/// One step for each computation, however long the sample time is.
void IntegrateTrapezoid(PID2& pid, const Terms& terms)
{
    // With a gain of 5, an integral time of 100 and errors of 2 and then 4, this adds 0.5 * 6 * 5
    // / 100 = 0.15.
    SetIfFinite(pid.integral, pid.integral + 0.5 * (terms.error + pid.integratedError) * terms.gain / pid.integralTime);
    SetIfFinite(pid.integratedError, terms.error);
    *pid.output = Limit(terms.With(pid.integral), pid.minimum, pid.maximum);
    pid.integralActive = true;
}

} // namespace

void PID1_create(PID1& pid, const double& input, double& output, const double& setpoint, double kp, double ki,
                 double kd)
{
    // Resets every other field to its default, so limits, sample time, direction and automatic
    // mode have to be set after this call.
    pid = {.input = &input, .output = &output, .setpoint = &setpoint};
    PID1_tune(pid, kp, ki, kd);
}

bool PID1_need_compute(const PID1& pid, double now)
{
    return now - pid.lastTime >= pid.sampleTime;
}

bool PID1_compute(PID1& pid, bool force, double forcedValue, uint64_t now)
{
    // Tested before the mode, so forcing also works in manual mode. The value is not limited, and
    // the integral, last error and last time stay as they were.
    if (force) {
        *pid.output = pid.forcedValue = forcedValue;
        return false;
    }
    if (!pid.automatic)
        return false;

    const double error = *pid.setpoint - *pid.input;
    // Summed without `ki`, which weighs the sum only in the output. The step is the nominal sample
    // time, not the time that has really passed.
    SetIfFinite(pid.integral, pid.integral + pid.sampleTime * error);
    pid.raw = pid.kp * error + pid.ki * pid.integral + pid.kd * (error - pid.lastError) / pid.sampleTime;
    *pid.output = Limit(pid.raw, pid.minimum, pid.maximum);
    SetIfFinite(pid.lastError, error);
    pid.lastTime = static_cast<double>(now);
    return true;
}

void PID1_tune(PID1& pid, double kp, double ki, double kd)
{
    if (kp < 0 || ki < 0 || kd < 0)
        return;
    pid.kp = kp;
    pid.ki = ki;
    pid.kd = kd;
    pid.integral = pid.lastError = 0;
    if (pid.direction == PIDDirection::Reverse)
        Negate(pid.kp, pid.ki, pid.kd);
}

void PID1_setsampletime(PID1& pid, double sampleTime)
{
    pid.sampleTime = sampleTime;
    PID1_tune(pid, pid.kp, pid.ki, pid.kd);
}

void PID1_limits(PID1& pid, double minimum, double maximum)
{
    // Written as a negation so that a NaN limit is refused too.
    if (!(minimum < maximum))
        return;
    pid.minimum = minimum;
    pid.maximum = maximum;
    if (pid.automatic)
        *pid.output = Limit(*pid.output, minimum, maximum);
}

void PID1_auto(PID1& pid)
{
    pid.automatic = true;
}

void PID1_manual(PID1& pid)
{
    pid.automatic = false;
}

void PID1_direction(PID1& pid, PIDDirection direction)
{
    // Only a change may flip the signs, since a second negation would undo the first.
    if (pid.automatic && direction != pid.direction)
        Negate(pid.kp, pid.ki, pid.kd);
    pid.direction = direction;
}

void PID2_init(PID2& pid, const double& input, double& output, const double& setpoint, double band, double integralTime,
               double derivativeGain, double integrationErrorLimit, double bias)
{
    pid = {.input = &input,
           .output = &output,
           .setpoint = &setpoint,
           .integrationErrorLimit = integrationErrorLimit,
           .bias = bias};
    PID2_limits(pid, pid.minimum, pid.maximum);
    PID2_tune(pid, band, integralTime, derivativeGain);
}

bool PID2_need_compute(PID2& pid, double now)
{
    // The call that starts the timer returns false: with a sample time of 1, a start at 5.0 makes
    // the first step due at 6.0.
    if (pid.lastTime != 0)
        return now - pid.lastTime >= pid.sampleTime;
    pid.lastTime = now;
    return false;
}

void PID2_compute(PID2& pid, double now)
{
    const Terms terms = TermsOf(pid);
    const double candidate = pid.integral + pid.sampleTime * terms.error;
    const double estimate = terms.With(candidate);
    *pid.output = pid.raw = Limit(estimate, pid.minimum, pid.maximum);
    pid.integralActive = false;

    if (estimate > pid.maximum || estimate < pid.minimum) {
        // Takes the excess back out of the integral. If the other terms make 80 and the candidate
        // is 30, the estimate is 110 and the integral becomes 20, which gives just 100.
        SetIfFinite(pid.integral, candidate - (estimate - pid.raw));
    } else if (pid.integralTime <= 0) {
        SetIfFinite(pid.integral, candidate);
    } else if (std::abs(terms.error) < pid.integrationErrorLimit || terms.error == 0) {
        SetIfFinite(pid.integral, candidate);
        pid.integratedError = 0;
    } else {
        // Drops the candidate and writes the output again from its own integral, while `raw` keeps
        // the first estimate.
        IntegrateTrapezoid(pid, terms);
    }
    SetIfFinite(pid.lastError, terms.error);
    pid.lastTime = now;
}

void PID2_setOutput(PID2& pid, double value)
{
    *pid.output = Limit(value, pid.minimum, pid.maximum);
    // If the other terms make 30, the integral is 10 and the output is 55, the integral becomes 10
    // - (40 - 55) = 25.
    SetIfFinite(pid.integral, pid.integral - (TermsOf(pid).With(pid.integral) - *pid.output));
    pid.lastTime = 0;
}

void PID2_tune(PID2& pid, double band, double integralTime, double derivativeGain)
{
    if (band < 0 || integralTime < 0 || derivativeGain < 0)
        return;
    pid.band = band;
    pid.integralTime = integralTime;
    pid.derivativeGain = derivativeGain;
    if (pid.direction == PIDDirection::Reverse)
        Negate(pid.band, pid.integralTime, pid.derivativeGain);
}

void PID2_setsampletime(PID2& pid, double sampleTime)
{
    pid.sampleTime = sampleTime;
    PID2_tune(pid, pid.band, pid.integralTime, pid.derivativeGain);
}

void PID2_limits(PID2& pid, double minimum, double maximum)
{
    std::printf("PID2_limits: %2.2lf - %2.2lf\r\n", minimum, maximum);
    if (!(minimum < maximum))
        return;
    pid.minimum = minimum;
    pid.maximum = maximum;
    *pid.output = Limit(*pid.output, minimum, maximum);
}

void PID2_direction(PID2& pid, PIDDirection direction)
{
    if (direction != pid.direction)
        Negate(pid.band, pid.integralTime, pid.derivativeGain);
    pid.direction = direction;
}
