/*
 * Follows the timer, pulser, PWM and least-time blocks through their states, mostly in steps of
 * whole seconds. Inputs, state and clock carry over between the rows of a `Play`, so a changed
 * wait shifts the rows after it. A new `Load` begins again with a fresh block. The last tests also
 * cover a restart from stored state and the plain clock blocks.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kTimer = 601, kPulser = 602, kPWM = 606, kMinOnMinOff = 614;

using Timers = BlockTest;

TEST_F(Timers, PulseIsRetriggeredAndReset)
{
    Load(kTimer, "Time=5");
    // Only a rising edge starts the pulse: a falling one does not end it, and another rising one
    // sets it back to 5 s. The output is still on when Time reaches 0 and drops a pulse later.
    // After a reset the input must go off and on again.
    Play({{0, "Enabled=false", "Active=false Time=5"},
          {1, "Enabled=true", "Active=true Time=5"},
          {0, "", "Time=5"},
          {3, "", "Time=2"},
          {1, "Enabled=false", "Active=true Time=1"},
          {0.5, "Enabled=true", "Time=5"},
          {5, "", "Active=true Time=0"},
          {1, "", "Active=false Time=0"},
          {1, "", "Active=false"},
          {1, "Enabled=false", "Active=false"},
          {1, "Enabled=true", "Active=true"},
          {1, "Reset=true", "Active=false Time=5"},
          {1, "Reset=false", "Active=false"},
          {1, "Enabled=false", "Active=false"},
          {1, "Enabled=true Time=7", "Active=true Time=7"}});
}

TEST_F(Timers, OnDelayDropsWithItsInputUnlessLatched)
{
    Load(kTimer, "Type=2 Time=5");
    Play({{0, "Enabled=true", "Active=false Time=5"},
          {3, "Enabled=false", "Active=false Time=0"},
          {1, "Enabled=true", "Time=5"},
          {5, "", "Active=false Time=0"},
          {0.5, "", "Active=true"},
          {1, "Enabled=false", "Active=false"}});
    // Unlike type 2, this type counts on when its input drops, and then stays on until a reset.
    Load(kTimer, "Type=3 Time=5");
    Play({{0, "Enabled=true", "Active=false"},
          {3, "Enabled=false", "Active=false Time=2"},
          {3, "", "Active=true Time=0"},
          {1, "Reset=true", "Active=false Time=5"}});
}

TEST_F(Timers, OffDelay)
{
    Load(kTimer, "Type=4 Time=5");
    // Time stands at 5 while the input is on, and counts down only once it is off.
    Play({{0, "Enabled=true", "Active=true"},
          {10, "", "Active=true Time=5"},
          {4, "Enabled=false", "Active=true Time=1"},
          {1, "", "Active=false Time=0"},
          {1, "Enabled=true Reset=true", "Active=false Time=5"}});
}

TEST_F(Timers, LeastAndLongestTimes)
{
    Load(kTimer, "Type=5 Time=5");
    // Neither the falling input nor a reset cuts the 5 s short, and an input that is on holds the
    // output beyond them.
    Play({{0, "Enabled=true", "Active=true"},
          {2, "Enabled=false Reset=true", "Active=true Time=3"},
          {3, "Enabled=true", "Active=true Time=0"},
          {1, "Enabled=false", "Active=false Time=0"},
          {1, "", "Active=false Time=5"}});
    Load(kTimer, "Type=6 Time=5");
    Play({{0, "Enabled=true", "Active=true"},
          {9, "Enabled=false", "Active=false Time=5"},
          {4, "Enabled=true", "Active=false Time=1"},
          {1, "", "Active=true Time=5"}});
    // Here 5 s is the longest time: the output drops although the input stays on, and needs a new
    // edge.
    Load(kTimer, "Type=7 Time=5");
    Play({{0, "Enabled=false", "Active=false Time=0"},
          {1, "Enabled=true", "Active=true Time=5"},
          {4, "", "Active=true Time=1"},
          {1, "", "Active=false Time=0"},
          {1, "Enabled=false", "Active=false"},
          {1, "Enabled=true", "Active=true"}});
    Check(kTimer, {{"", "", "Active=true Time=1"}, {"Type=8", "", "Active=false Time=0"}});
}

TEST_F(Timers, PulserKeepsItsBeat)
{
    Load(kPulser, "OnPeriod=2 OffPeriod=3");
    // The off period counts from 2 s, when the on period ended, not from the pulse at 2.5 s. So at
    // 3 s, 2 of its 3 seconds remain. An on period of 0 is raised to a millisecond.
    Play({{0, "", "State=true TimeToOff=2 TimeToOn=0"},
          {2.5, "", "State=false TimeToOn=3 TimeToOff=0"},
          {0.5, "", "TimeToOn=2"},
          {0.5, "OffPeriod=1", "TimeToOn=1"},
          {1, "", "State=true"},
          {1, "Reset=true", "State=true TimeToOff=2"},
          {1, "", "TimeToOff=1"},
          {0, "Enabled=false", "State=false TimeToOff=0 TimeToOn=0"},
          {9, "Enabled=true OnPeriod=0", "State=true TimeToOff=0.001"}});
}

TEST_F(Timers, PWMKeepsItsLeastWidth)
{
    Load(kPWM);
    // The default interval is 240 s, so a duty of 25 is on for 60 and off for 180. A duty of 0.1
    // would give 0.24 s, which is raised to 1 and leaves 239 off. Only 0 and 100 switch without a
    // least width.
    Play({{0, "Duty=25", "Output=true TimeToNext=0"},
          {59, "", "Output=true TimeToNext=1"},
          {1, "", "Output=false"},
          {0, "", "TimeToNext=180"},
          {0, "Duty=0.1", "TimeToNext=239"},
          {0, "Duty=99.9", "TimeToNext=1"},
          {1, "", "Output=true"},
          {0, "Interval=10", "TimeToNext=9"},
          {0, "Duty=0", "Output=false TimeToNext=0"},
          {0, "Duty=100", "Output=true"}});
}

TEST_F(Timers, LeastOnTimeIsOnDiskAtOnceAndOutlastsARestart)
{
    Load(kMinOnMinOff, "MinOff=20");
    Play({{0, "Input=true", "Output=false"},
          {0, "", "Output=true Blocked=true Time=60"},
          {10, "Input=false", "Output=true Time=50"}});
    // The state is stored with the wall-clock end of the hold, 1700000000 + 60. That is how the
    // reloaded block knows that 30 s remain after 10 + 20.
    EXPECT_EQ(DumpJson(Stored()), DumpJson(ParseJson(R"({"currentOutput": true, "nextTime": 1700000060.0})")));
    Reload();
    Play({{20, "", "Output=true"},
          {0, "", "Output=true Blocked=true Time=30"},
          {30, "", "Output=true Blocked=false Time=0"},
          {0, "", "Output=false Time=20"},
          {20, "Input=true MinOn=nan", "Output=false"},
          {0, "", "Output=true Blocked=false"},
          {0, "Input=false", "Output=false"}});
}

TEST_F(Timers, Clocks)
{
    // A quarter of a second shows that the clocks keep their fractions. Block 613 counts from its
    // own load instead.
    g_TestClock.Advance(250);
    Check(603, {{"", "", "Time=1700000000.25"}});
    Check(604, {{"", "", "Monotonic=1000.25"}});
    Check(612, {{"", "", "Time=1000.25"}});
    Load(613);
    Play({{2.5, "", "Time=2.5"}});
}

} // namespace
