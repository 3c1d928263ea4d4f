/*
 * Drives the thermostat, PID and PIDv2 blocks through tables of inputs and expected outputs, then
 * calls the PID1 functions directly. Load places a block with its constants, and the rows of Play
 * follow in time: the first number is the seconds that pass before the row, and inputs and
 * regulator state carry over. Check rows give constants, inputs and outputs for a first
 * computation and don't build on one another.
 */
#include "logics/blocks/BlockTest.h"
#include "logics/blocks/PID.h"

namespace {

constexpr uint32_t kThermostat = 1001, kPID = 1002, kPIDv2 = 1003;

using Regulators = BlockTest;

TEST_F(Regulators, ThermostatSwitchesAtBothEdgesOfItsBand)
{
    Load(kThermostat);
    // The edges themselves switch, while 21.9 keeps the earlier state. SetPoint=23 with
    // Hysteresis=1 moves the lower edge to 22, so the unchanged reading turns it on again.
    Play({{0, "Temperature=18.1", "Active=false"},
          {1, "Temperature=18", "Active=true"},
          {1, "Temperature=21.9", "Active=true"},
          {1, "Temperature=22", "Active=false"},
          {1, "SetPoint=23 Hysteresis=1", "Active=true Error=false"},
          {1, "Temperature=nan", "Active=false Error=true"},
          {1, "Temperature=23", "Active=false Error=false"}});
    Load(kThermostat, "Cooling=true SetPoint=10 Hysteresis=1");
    Play({{0, "Temperature=11", "Active=true"},
          {1, "Temperature=9.1", "Active=true"},
          {1, "Temperature=9", "Active=false"}});
}

TEST_F(Regulators, PIDFirstComputation)
{
    // Error is reading less set point, 19.95 - 20 = -0.05, but the gain acts on the opposite sign.
    // Raw is taken before the limits: 2 * (20 - 80) = -120, while Output stops at Min=5.
    Check(kPID,
          {
              {"", "", "Output=0 Undamped=0 Raw=0 Error=0"},
              {"", "Temperature=19.95", "Raw=6.55 Undamped=6.55 Output=0 Error=-0.05"}, // also inside the dead zone
              {"Proportional=2 Integral=0 Derivative=0 Damping=0", "Temperature=15", "Output=10"},
              {"Proportional=2 Integral=0 Derivative=0 Damping=0 Min=5", "Temperature=80", "Output=5 Raw=-120"},
              {"Proportional=2 Integral=0 Derivative=0 Damping=0 Direction=1", "Temperature=25", "Output=10"},
              {"Min=50 Max=50 Damping=0", "Temperature=0", "Output=100"},
              {"LockValue=40.123 Damping=0", "Temperature=0 Lock=true", "Output=40.123 Raw=0"},
              {"Damping=0", "Temperature=nan", "Output=0 Undamped=0"},
          });
}

TEST_F(Regulators, PIDIntegratesAtItsSampleTimeAndStartsOverWhenTuned)
{
    Load(kPID, "Proportional=2 Integral=0.5 Derivative=4 SampleTime=2 Damping=0");
    // Tuning clears the integral and the last error, hence 4 * 5 + 5 + 10 = 35. An infinite
    // reading leaves the integral alone, so the next finite one gives 20 + 10 = 30.
    Play({{0.5, "Temperature=15", "Output=25"}, // 10 + 5 + 10
          {1, "", "Output=25"},
          {0.5, "", "Output=20"}, // two seconds after the whole second
          {2, "Temperature=19.95", "Output=20"},
          {2, "Temperature=15 Proportional=4", "Output=20"},
          {0, "", "Output=35"},
          {2, "Temperature=25 Reverse=true", "Output=35"},
          {0, "", "Output=35"},
          {2, "Temperature=inf", "Output=100"},
          {2, "Temperature=25", "Output=30"},
          {2, "Temperature=none", "Output=0 Error=0 Undamped=30"}});
}

TEST_F(Regulators, PIDRestsAtAnEndAndDampsItsOutput)
{
    Load(kPID, "Integral=0 Derivative=0 Damping=30");
    // Damping=30 spreads a change of 100 over 30 seconds. Output is cut to two decimals, but the
    // ramp goes on from the uncut value: 12.3456 - 3.3333 = 9.0123, shown as 9.01.
    Play({{0, "Temperature=-100", "Undamped=100 Output=0"},
          {0.5, "Temperature=7.6544", "Undamped=100 Output=1.66"},
          {0.5, "", "Undamped=12.3456 Output=3.33"},
          {10, "", "Output=12.34"},
          {1, "Temperature=19", "Undamped=1 Output=9.01"}});
}

TEST_F(Regulators, PIDv2FirstComputation)
{
    Check(kPIDv2,
          {
              {"Proportional=10 Integral=10", "Temperature=18", "Raw=24 Undamped=23 IntegralActive=true Error=-2"},
              {"Proportional=10 Integral=0 Offset=5", "Temperature=18", "Undamped=29 IntegralActive=false"},
              {"Proportional=10 IntegrErrLimit=3 Derivative=-1", "Temperature=18", "Undamped=24 IntegralActive=false"},
              {"Proportional=10 Integral=0 Derivative=3", "Temperature=18 Derivative=-1", "Undamped=28"},
              {"Proportional=10 Integral=0", "Temperature=18 HighLimit=50 Derivative=2", "Undamped=16"},
              {"Proportional=10 Integral=0.01", "Temperature=18", "Raw=24 Undamped=100"},
              {"LowLimit=20 Direction=1", "Temperature=30", "Raw=20 Output=20"},
          });
}

TEST_F(Regulators, PIDv2IntegralGivesWayAtALimit)
{
    Load(kPIDv2, "Proportional=10 Integral=10 Damping=0");
    // The integral takes what the other terms leave below the limit, 100 - 120 - 12 = -32. In the
    // last row the derivative is gone and the integral has grown by 10, so 100 - 17 = 83.
    Play({{0, "Temperature=8", "Output=100 Raw=100"}, // 120 + 12 + 12: the integral becomes -32
          {0.5, "Temperature=10", "Output=100"},
          {0.5, "", "Raw=76 Output=71"}, // 100 - 27 - 2
          {1, "", "Output=83"}});
}

TEST_F(Regulators, PIDv2GoesOnFromThePilotsPosition)
{
    Load(kPIDv2, "Proportional=10 Integral=10");
    // On release the integral becomes 35 - 20 = 15, so the output goes on from 35 without a jump
    // and heads for 20 + 15 + 2 = 37.
    Play({{0, "Temperature=18", "Output=0"},
          {1, "Pilot=true Position=150", "Output=100"},
          {1, "Position=nan", "Output=0"},
          {1, "Position=35", "Output=35"},
          {0.5, "Pilot=false", "Output=35"},
          {0.5, "", "Undamped=37 Output=35.5"}});
}

TEST_F(Regulators, PIDv2RecoversFromABandOfZero)
{
    Load(kPIDv2, "Integral=10 Damping=0");
    Play({{0, "Temperature=18 Proportional=0", "Output=100"}, {1, "Proportional=10", "Output=21"}});
}

TEST(PID1, ComputesOnlyInAutomaticModeAndRefusesNegativeGains)
{
    const double input = 15, setpoint = 20;
    double output = 7;
    PID1 pid;
    // The pid stays tied to output, which later calls change without being given it, so the
    // variable must outlive the pid.
    PID1_create(pid, input, output, setpoint, 2, 0, 0);
    EXPECT_FALSE(PID1_compute(pid, false, 0, 1));
    EXPECT_EQ(output, 7);

    PID1_auto(pid);
    // One negative gain refuses the whole set: the result is 2 * 5 = 10, not 5 * 5 = 25.
    PID1_tune(pid, 5, -1, 0);
    EXPECT_TRUE(PID1_compute(pid, false, 0, 1));
    EXPECT_EQ(output, 10);
    PID1_limits(pid, 0, 4);
    EXPECT_EQ(output, 4);
}

} // namespace
