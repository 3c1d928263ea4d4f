/*
 * Tests the block that opens a schedule in the global schedule service and shows its state on its
 * outputs. Control goes back and forth: a pulse lets the schedule work first and the block second,
 * so what the block passes on takes effect a pulse later. The service and the schedule file are
 * shared by the tests' steps and have to be cleared in order, block before service.
 */
#include "logics/blocks/BlockTest.h"
#include "support/ScheduleItems.h"

namespace {

constexpr uint32_t kScheduleV2 = 801;

class ScheduleBlock : public BlockTest {
protected:
    ~ScheduleBlock() override
    {
        // The block gives up its schedule on unloading, so it has to go while the service still
        // exists.
        Unload();
        wSchedulesV2_DisposeGlobal();
    }

    // Needs an existing service, as the pointer is dereferenced; the result is null when the
    // schedule isn't open.
    static wScheduleV2* Schedule() { return wSchedulesV2_GetSchedule(*g_wSchedulesV2, kScheduleId); }

    /// One second later, the schedule works and then the block.
    void Pulse()
    {
        g_TestClock.Advance(1'000);
        if (wScheduleV2* schedule = g_wSchedulesV2 ? Schedule() : nullptr)
            wScheduleV2_Work(*schedule, g_TestClock.monotonic);
        Step();
    }

    void PulseAt(const char* time)
    {
        SetLocalTime(time);
        // Pulse moves the clock on by a second, so starting one second early makes the block see
        // exactly the given time.
        g_TestClock.wall -= 1'000;
        Pulse();
    }
};

TEST_F(ScheduleBlock, NamesANewScheduleAfterItsAppAndItsConstants)
{
    const std::pair<const char*, const char*> cases[] = {{"", R"("name":"Plant\/NoName")"},
                                                         {"Name='Hall'", R"("name":"Plant\/Hall")"},
                                                         {"Name=''", R"("name":"Plant")"}};
    for (const auto& [constant, name] : cases) {
        Load(kScheduleV2, Format("UUID='%s' Output2='Fan' Output8='Pump' %s", kScheduleId, constant));
        // Without a service the first pulse has to make one, and only the second can create the
        // schedule and write its file.
        wSchedulesV2_DisposeGlobal();
        Pulse();
        EXPECT_FALSE(Schedule()) << "the first pulse only makes the service";
        Pulse();
        EXPECT_TRUE(Contains(ReadFile(kScheduleFile), name)) << ReadFile(kScheduleFile);
        EXPECT_TRUE(Contains(ReadFile(kScheduleFile), R"("outputs":["","Fan","","","","","","Pump"])"));
        // A file left behind would be opened by the next case, which would then show the old name.
        EXPECT_EQ(File_Remove(kScheduleFile), 0);
    }
}

TEST_F(ScheduleBlock, ShowsTheCurrentItemUnlessDisabled)
{
    WriteFile(kScheduleFile, Format(R"({"uuid":"%s","name":"","items":[%s]})", kScheduleId, ItemText{}.Text().c_str()));
    Load(kScheduleV2, Format("UUID='%s' Output1='Pump' Output8='Fan'", kScheduleId));
    for (int pulse = 0; pulse < 3; ++pulse)
        Pulse();

    PulseAt("2024-01-03 07:59:00");
    // The item runs from 08:00 to 10:00: 60 seconds to the start and 60 + 7200 = 7260 to the end.
    Expect("Active=false TimeToNext=60 TimeToEnd=7260 NextTitle='Heat' Output8=false");
    EXPECT_EQ(Output<double>("NextStart"), 1704268800);
    EXPECT_EQ(Output<double>("NextEnd"), 1704276000);
    PulseAt("2024-01-03 08:00:00");
    Expect("Active=true TimeToNext=0 TimeToEnd=7200 Output1=false Output8=true Value=0 NextOutput=0");

    // The first pulse hands Disabled to the schedule after it has worked; the second lets it act
    // and the block show the result.
    Set("Disabled=true");
    Pulse();
    Pulse();
    Expect("Active=false TimeToNext=-1 TimeToEnd=-1 NextStart=-1 NextEnd=-1 NextTitle='' Output8=false");
    Set("Disabled=false");
    Pulse();
    Pulse();
    Expect("Active=true Output8=true");

    Unload();
    EXPECT_FALSE(Schedule());
}

TEST_F(ScheduleBlock, LeavesAScheduleThatAnotherHoldsAlone)
{
    wScheduleV2* held = nullptr;
    ASSERT_EQ(wSchedulesV2_InitializeGlobal(), 0);
    ASSERT_EQ(wSchedulesV2_OpenOrCreate(*g_wSchedulesV2, kScheduleId, "First", {}, held), 0);

    Load(kScheduleV2, Format("UUID='%s'", kScheduleId));
    Set("Disabled=true");
    // The whole run gives one message, so the failed opening isn't reported again in later passes.
    EXPECT_EQ(ConsoleOf([&] { Run(3); }), "Failed to initialize new wSchedulesV2! Errorcode: 1\r\n");
    Expect("TimeToNext=0");
    Unload();
    // The block must neither close nor disable a schedule it failed to open.
    ASSERT_EQ(Schedule(), held);
    EXPECT_FALSE(held->disabled);
}

} // namespace
