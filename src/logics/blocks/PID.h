#pragma once

// The two engines behind the regulator blocks. Each reads its process value and its setpoint from doubles of its user,
// and writes its output into a third; all three must outlive it. Times are in seconds.
//
// A step that is not finite may show in the output, but never enters the integral or the remembered errors.

#include <cstdint>

enum class PIDDirection { Direct, Reverse };

/// The textbook form, with three gains. Its integral keeps growing while the output stands at a limit.
struct PID1 {
    const double* input = nullptr;
    double* output = nullptr;
    const double* setpoint = nullptr;
    double raw = 0; ///< The last computed output, before the limits.
    double forcedValue = 0;
    double kp = 0, ki = 0, kd = 0; ///< Negated for reverse action.
    double minimum = 0;
    double maximum = 100;
    double lastError = 0;
    double integral = 0;
    double lastTime = 0;
    double sampleTime = 1;
    bool automatic = false;
    PIDDirection direction = PIDDirection::Direct;
};

/// Starts in manual mode.
void PID1_create(PID1& pid, const double& input, double& output, const double& setpoint, double kp, double ki,
                 double kd);

bool PID1_need_compute(const PID1& pid, double now);

/// With `force` it only writes `forcedValue` to the output; in manual mode it does nothing. Both return false.
bool PID1_compute(PID1& pid, bool force, double forcedValue, uint64_t now);

/// Starts the integral over. Ignored when a gain is negative.
void PID1_tune(PID1& pid, double kp, double ki, double kd);

/// Also starts the integral over, unless the gains are reversed.
void PID1_setsampletime(PID1& pid, double sampleTime);

/// Ignored unless `minimum` is below `maximum`. In automatic mode the output is brought within them at once.
void PID1_limits(PID1& pid, double minimum, double maximum);

void PID1_auto(PID1& pid);
void PID1_manual(PID1& pid);

/// In manual mode it takes effect with the next `PID1_tune`.
void PID1_direction(PID1& pid, PIDDirection direction);

/// The form with a proportional band and an integral time. At a limit its integral gives way, so it never winds up.
struct PID2 {
    const double* input = nullptr;
    double* output = nullptr;
    const double* setpoint = nullptr;
    double raw = 0;          ///< The last output as first estimated, within the limits.
    double band = 0;         ///< The span of error that moves the output over its whole range.
    double integralTime = 0; ///< Above 0, the integral follows the trapezoidal rule.
    double derivativeGain = 0;
    double maximum = 100;
    double minimum = 0;
    double integrationErrorLimit = 0; ///< A smaller error is not integrated by the trapezoidal rule.
    double bias = 0;
    double integral = 0;
    double integratedError = 0; ///< Of the last trapezoidal step; 0 after an error too small for one.
    double lastError = 0;
    double lastTime = 0; ///< 0 while the sample timer does not run.
    double sampleTime = 1;
    PIDDirection direction = PIDDirection::Direct;
    bool integralActive = false; ///< The last computation took a trapezoidal step.
};

void PID2_init(PID2& pid, const double& input, double& output, const double& setpoint, double band, double integralTime,
               double derivativeGain, double integrationErrorLimit, double bias);

/// Starts the sample timer when it does not run.
bool PID2_need_compute(PID2& pid, double now);

void PID2_compute(PID2& pid, double now);

/// Takes over `value` without a bump: the integral becomes whatever gives that output. Stops the sample timer.
void PID2_setOutput(PID2& pid, double value);

/// Keeps the integral. Ignored when a value is negative.
void PID2_tune(PID2& pid, double band, double integralTime, double derivativeGain);

void PID2_setsampletime(PID2& pid, double sampleTime);

/// Prints the pair, and ignores it unless `minimum` is below `maximum`. The output is brought within them at once.
void PID2_limits(PID2& pid, double minimum, double maximum);

void PID2_direction(PID2& pid, PIDDirection direction);
