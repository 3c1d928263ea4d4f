/*
 * Drives alarm blocks through simulated time and compares their outputs row by row. The AlarmBlock
 * tests also look at the alarm that g_Alarms lists for the block, across reloads, service stops
 * and a stored file. The AlarmConditions tests run without that service and cover delays, latching
 * and hysteresis. Rows of one Play build on each other, so inputs and elapsed time carry over.
 */
#include "services/alarms/AlarmsTest.h"

#include "logics/blocks/BlockTest.h"

namespace {

enum : uint32_t { kBinaryAlarm = 305, kAlarm = 502, kAnalogAlarm = 1303, kMoldRisk = 1304 };

class AlarmBlock : public BlockTest {
protected:
    Beside<AlarmsTest> site;
    const std::string file = std::string("alarms/internal/") + kBlockUuid + ".json";

    // Members of this class are destroyed before the base destructor runs, so the app has to go
    // here, while the site still exists.
    ~AlarmBlock() override { Unload(); }

    static wAlarm* Listed() { return wAlarms_GetAlarm(*g_Alarms, kBlockUuid); }
};

TEST_F(AlarmBlock, FeedsItsAlarmAndFindsItAgainAfterAReload)
{
    Load(kAlarm, "Title='Frost' Description='Kallt' Delay=30.9");
    const Json stored = ParseJson(ReadFile(file));
    EXPECT_STREQ(jansson_readString(stored, "path"), kAppName);
    EXPECT_STREQ(jansson_readString(stored, "title"), "Frost");

    Play({{0, "State=true Sign=true Block=false", "Active=false Signed=false Delay=30"}, {10, "", "Delay=20"}});
    // The next row adds no time, so the 20 seconds still left must run out within these 21.
    WorkerTest::RunFor(21'000, 100);
    Play({{0, "", "Active=true Signed=false Delay=0"}, // A steady "Sign" signs only once.
          {1, "State=false Sign=false", "Active=true"},
          {1, "State=true Sign=true", "Signed=true Counter=1"}});

    Reload();
    EXPECT_EQ(g_Alarms->alarms.m_Count, 1);
    // The Delay input of 0 overrides the constant 30.9, or the alarm could not be active 1 second
    // after unblocking.
    Play({{0, "Sign=none", "Active=true Signed=true Counter=1"},
          {1, "Block=true", "Active=false Blocked=true Counter=0"},
          {1, "Delay=0", "Active=false"},
          {1, "Block=false", "Active=true Blocked=false"}});

    // This blocks the alarm in the service while the Block input stays false, and the steady input
    // must not undo it.
    wAlarm_SetBlocked(*Listed(), true);
    Play({{1, "", "Active=false Blocked=true"}});
    Unload();
    EXPECT_FALSE(Listed());
}

TEST_F(AlarmBlock, WorksOnWhileTheServiceIsStoppedAndJoinsTheNextOne)
{
    Load(kAlarm, "Delay=5");
    site.SetEnabled(kAlarmsID, false);
    Play({{0, "State=true", "Active=false Delay=5"}, {5, "", "Active=true"}});

    site.SetEnabled(kAlarmsID, true);
    Step();
    ASSERT_TRUE(Listed());
    EXPECT_TRUE(Listed()->active && Listed()->service == g_Alarms.get());

    site.SetEnabled(kAlarmsID, false);
    Reload();
    Play({{1, "", "Active=false"}});
    site.SetEnabled(kAlarmsID, true);
    // These rows advance only 2 seconds, less than the delay of 5, so the alarm is active from its
    // earlier state and not from a new delay.
    Play({{1, "", "Active=true"}});
}

TEST_F(AlarmBlock, LeavesAFileOfAnotherVersionAlone)
{
    WriteFile(file, R"({"version":2})");
    Check(kAlarm, {{"Title='Frost'", "State=true", "Active=false"}});
    EXPECT_FALSE(Listed());
    EXPECT_EQ(ReadFile(file), R"({"version":2})");
}

using AlarmConditions = BlockTest;

TEST_F(AlarmConditions, AnAnalogAlarmHasADelayAndADifferential)
{
    Load(kAnalogAlarm, "Reference=45 ReferenceShift=5 Differential=2 DelayTime=10");
    // The limit is 45 + 5 = 50 and counts as reached at 50 itself. Dropping to 49.9 discards the
    // delay, and a raised alarm clears only at 50 - 2 = 48.
    Play({{0, "Input=50", "Status=false TimeToAlarm=10"},
          {4, "", "TimeToAlarm=6"},
          {1, "Input=49.9", "TimeToAlarm=0"},
          {1, "Input=51", "TimeToAlarm=10"},
          {10, "", "Status=true TimeToAlarm=0"},
          {1, "Input=49", "Status=true"},
          {1, "Input=48", "Status=false"},
          {1, "Input=50", "Status=false TimeToAlarm=10"}});

    Load(kAnalogAlarm, "Type=1 Differential=2");
    Play({{0, "Input=5 Reference=5", "Status=false"},
          {0, "", "Status=true"},
          {1, "Input=6.9", "Status=true"},
          {1, "Input=7", "Status=false"},
          {1, "Input=0", ""},
          {1, "", "Status=true"},
          {1, "Disable=true", "Status=false"}});

    Load(kAnalogAlarm, "Type=2");
    Play({{0, "Input=0", ""}, {1, "", "Status=false"}});
}

TEST_F(AlarmConditions, ABinaryAlarmLatchesOnEnoughEdgesInOneWindow)
{
    Load(kBinaryAlarm, "LatchTime=60.5 LatchCount=2");
    // The edges at 0 and 61 seconds are too far apart for one window of 60.5, so counting starts
    // again. Those at 61 and 64 seconds share a window and latch.
    Play({{0, "Input=true", "Status=false LatchTimer=60"},
          {1, "", "Status=true Latch=false LatchCounter=1 LatchTimer=59"},
          {1, "Input=false", "Status=false"},
          {59, "Input=true", "LatchCounter=0 LatchTimer=60"},
          {1, "", "Latch=false LatchCounter=1"},
          {1, "Input=false", ""},
          {1, "Input=true", "Latch=true LatchCounter=2"},
          {99, "Input=false", "Status=true LatchCounter=3 LatchTimer=60.5"},
          {1, "Reset=true", "Status=false Latch=false LatchCounter=0 LatchTimer=0"},
          {1, "Reset=false LatchTime=0 LatchCount=1", "Latch=false"},
          {1, "Input=true", "Latch=true LatchTimer=0"}});
}

TEST_F(AlarmConditions, TheMoldRiskSwitchesWithAHysteresis)
{
    Load(kMoldRisk, "TrigThreshold=-1 TrigHysteresis=2");
    // While Risk is 0, a threshold of 2 keeps the alarm, since 2 - 2 = 0 is not above the risk. At
    // 2.1 the lower edge is 0.1 and the alarm goes.
    Play({{0, "Temperature=25 Humidity=90", "Alarm=false"},
          {1, "", "Alarm=true AnyName=true Risk=0 Cumulative=0"},
          {1, "TrigThreshold=2", "Alarm=true"},
          {1, "TrigThreshold=2.1", "Alarm=false"},
          {1, "TrigThreshold=-1", "Alarm=true"},
          {1, "Reset=true", "Alarm=false"},
          {1, "Reset=false", "Alarm=false"}});
}

} // namespace
