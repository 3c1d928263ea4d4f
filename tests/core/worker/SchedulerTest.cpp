/*
 * Fires scheduler entries on a test clock and compares the next due time that each call reports.
 * `Record` collects these in `dues`, whose address also names the entries when they are looked up
 * or removed. The fixture disposes of the scheduler even after a test has done so itself.
 */
#include "core/worker/Scheduler.h"
#include "support/WorkerTest.h"

namespace {

using enum SchedulerFlag;
using Dues = std::vector<uint64_t>;

void Record(Dues& dues, MonotonicMs, EpochMs, uint64_t nextDue)
{
    dues.push_back(nextDue);
}

struct SchedulerTest : WorkerTest {
    Dues dues;

    SchedulerTest() { EXPECT_EQ(Scheduler_Initialize(), 0); }
    ~SchedulerTest() override { Scheduler_Dispose(); }
};

TEST_F(SchedulerTest, AlignsToTheNextMultipleInsideTheUnit)
{
    const struct {
        uint64_t now, period, due;
    } cases[] = {
        {1'000, 1'000, 2'000},
        {50'000, 25'000, 60'000},                           // cut short by the end of the minute
        {61'000, 25'000, 85'000},                           // counted from the start of the minute
        {1'700'000'000'000, 86'400'000, 1'700'006'400'000}, // midnight UTC
        {5, 2'592'000'001, 0},                              // longer than any unit
        {5, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scheduler_Align(c.now, c.period), c.due) << "period " << c.period;
}

TEST_F(SchedulerTest, ARepeatingEntryFiresAtOnceAndCatchesUpOnePeriodPerTurn)
{
    ASSERT_TRUE(Scheduler_New(Bind<Record>(dues), 100, Repeating));
    Rotate(2);
    EXPECT_EQ(dues, Dues{1'000'100});
    // One step passes two due times, 1'000'100 and 1'000'200. One turn makes up for the first and
    // the next turn for the second; 1'000'300 still lies ahead, so further turns add nothing.
    RunFor(250, 250);
    EXPECT_EQ(dues.size(), 2u);
    Rotate(3);
    EXPECT_EQ(dues, (Dues{1'000'100, 1'000'200, 1'000'300}));
    EXPECT_EQ(Scheduler_Remove(&dues), 0);
    EXPECT_EQ(Scheduler_Remove(&dues), 1);
}

TEST_F(SchedulerTest, AnAlignedEntryFollowsTheWallClock)
{
    ASSERT_TRUE(Scheduler_New(Bind<Record>(dues), 60'000, WallClock | Repeating | Aligned));
    RunFor(39'999, 1'000);
    EXPECT_EQ(dues, Dues{});
    // The clock starts 20 s into a minute, so the first boundary was 1 ms away. The jump ends 640
    // s after the start and passes eleven boundaries, yet the entry fires once and reports the
    // next one, at 700 s.
    g_TestClock.wall += 600'001;
    Rotate(2);
    EXPECT_EQ(dues, Dues{1'700'000'700'000});
}

TEST_F(SchedulerTest, OneShotAndOverlongEntriesFireOnce)
{
    ASSERT_TRUE(Scheduler_New(Bind<Record>(dues), 100, None));
    ASSERT_TRUE(Scheduler_New(Bind<Record>(dues), 2'592'000'001, Repeating | Aligned));
    Rotate();
    // Both report 0 because neither has a next time, the second since its period fits no unit.
    EXPECT_EQ(dues, (Dues{0, 0}));
    EXPECT_EQ(Scheduler_Get(&dues), nullptr);
}

TEST_F(SchedulerTest, ACallbackMayRemoveEntriesAndDisposeTheScheduler)
{
    const void* own = nullptr;
    auto remove = [&](MonotonicMs, EpochMs, uint64_t) {
        EXPECT_EQ(Scheduler_Remove(own) | Scheduler_Remove(&dues), 0);
    };
    auto dispose = [](MonotonicMs, EpochMs, uint64_t) { Scheduler_Dispose(); };
    // A lambda cannot name its own address, so it reads this variable when it runs.
    own = &remove;
    const SchedulerCallback callbacks[] = {Bind(remove), Bind<Record>(dues), Bind(dispose), Bind<Record>(dues)};
    for (const SchedulerCallback& callback : callbacks)
        ASSERT_TRUE(Scheduler_New(callback, 1, None));

    Rotate(2);
    EXPECT_EQ(dues, Dues{});
    EXPECT_EQ(LiveTasks(), 0);
}

} // namespace
