/*
 * Runs the cooperative worker on a test clock and reads the order of its calls from a string of
 * letters. Each `Probe` writes its letter into the shared `calls` and may charge processor time.
 * The tests also reach into `g_StateMachineWorker` to set the throttle and to read its lists and
 * the statistics screen.
 */
#include "support/Heap.h"
#include "support/WorkerTest.h"

namespace {

/// Writes its letter on every call.
struct Probe {
    std::string& calls;
    char letter;
    // Added to the processor clock on each call, so that a test can hand out exact shares.
    uint32_t costUs = 0;
    // Owns the task: assigning a new handle or destroying the probe ends it.
    TaskHandle task;
};

void Probe_Work(Probe& probe, MonotonicMs /*now*/)
{
    probe.calls += probe.letter;
    g_TestClock.processorUs += probe.costUs;
}

int Probe_WorkOnce(Probe& probe, StateMachineTask& task, MonotonicMs now)
{
    Probe_Work(probe, now);
    return StateMachineWorker_DeleteTask(task);
}

struct Worker : WorkerTest {
    std::string calls;
    Probe a{calls, 'a'}, b{calls, 'b'}, p{calls, 'P'};

    static void Start(Probe& probe, std::string_view name = "", std::string_view suffix = "")
    {
        probe.task = StateMachineWorker_CreateTask<Probe_Work>(probe, name, suffix);
    }
};

TEST_F(Worker, APassRunsEveryPriorityTaskAndOneNormalTaskAndSleeps)
{
    StateMachineWorker_SetThrottle(true, 100, 5, 10, 1'000);
    p.task = StateMachineWorker_CreatePrio<Probe_Work>(p);
    Rotate();
    EXPECT_EQ(g_TestClock.sleptUs, 0u);

    Start(a);
    Start(b);
    Rotate();
    StateMachineWorker_SuspendTask(*a.task, 0);
    Rotate();
    EXPECT_EQ(calls, "PPaPbPPb");
    // Each of the last two rotations took two passes of 100 µs. A pass sleeps even when the normal
    // task whose turn it is stays suspended, but not when there is no normal task at all.
    EXPECT_EQ(g_TestClock.sleptUs, 400u);
}

TEST_F(Worker, ASuspendedTaskRunsAgainOnTime)
{
    const auto msUntilCalled = [&] {
        const MonotonicMs start = g_TestClock.monotonic;
        calls.clear();
        // A result of 0 stands for no call within a second.
        return RunUntil([&] { return !calls.empty(); }, 1'000, 1) ? g_TestClock.monotonic - start : 0;
    };
    Start(a);
    StateMachineWorker_SuspendTask(*a.task, 50);
    EXPECT_EQ(msUntilCalled(), 50u);
    StateMachineWorker_SuspendTaskUntil(*a.task, g_TestClock.wall + 50);
    EXPECT_EQ(msUntilCalled(), 51u);
    // 0 ms means until `StateMachineWorker_ResumeTask`, not at once.
    EXPECT_EQ(StateMachineWorker_SuspendTask(*a.task, 0), -1);
    EXPECT_EQ(msUntilCalled(), 0u);
    StateMachineWorker_ResumeTask(*a.task);
    EXPECT_EQ(msUntilCalled(), 1u);
}

TEST_F(Worker, ATaskEndsByItselfOrWithItsHandle)
{
    a.task = StateMachineWorker_CreateTask<Probe_WorkOnce>(a, "");
    p.task = StateMachineWorker_CreatePrio<Probe_WorkOnce>(p);
    Start(b);
    Start(b); // Replaces the first.
    {
        Probe gone{calls, 'x'};
        Start(gone);
    }
    Rotate(2);
    // `P` and `a` end after one call, `b` has a single task for both rotations, and `x` went with
    // its handle before it could run.
    EXPECT_EQ(calls, "Pabb");
    EXPECT_FALSE(a.task || p.task);
    EXPECT_EQ(LiveTasks(), 1);
    EXPECT_EQ(g_StateMachineWorker.tasks.m_Count + g_StateMachineWorker.priorityTasks.m_Count, 1);
}

TEST_F(Worker, ATaskMayDisposeTheWorker)
{
    auto dispose = [](StateMachineTask&, MonotonicMs) { StateMachineWorker_Dispose(); };
    for (const bool priority : {false, true}) {
        ASSERT_EQ(StateMachineWorker_Initialize(), 0);
        g_StateMachineWorker.statistics.enabled = true;
        const TaskHandle task =
            priority ? StateMachineWorker_CreatePrio(Bind(dispose)) : StateMachineWorker_CreateTask(Bind(dispose), "");
        Start(a);
        Rotate();
        EXPECT_EQ(StateMachineWorker_Work(), 0u);
        EXPECT_FALSE(task || a.task);
    }
    EXPECT_EQ(calls, "");
}

TEST_F(Worker, MakesNoTaskWithoutMemory)
{
    FailEachAllocation([&](const FailingAllocation& failure) {
        Start(a, "Apps", "x");
        // Either an allocation failed and there is neither task nor handle, or both exist; nothing
        // in between is allowed.
        EXPECT_EQ(LiveTasks(), failure.Happened() ? 0 : 1);
        EXPECT_EQ(!a.task, failure.Happened());
    });
}

TEST_F(Worker, TheThrottleStepsTowardItsTarget)
{
    // The target is 100 rotations a second, give or take 5. So 105 changes nothing, 106 lengthens
    // the sleep by 10 µs and 94 shortens it by 10. At 90 the sleep is already at its floor of 10,
    // and only such a cut that can no longer be made sets `atMinimum`.
    const struct {
        int rotations;
        uint32_t sleepUs, newSleepUs;
        bool atMinimum;
    } cases[] = {{105, 100, 100, false}, {106, 100, 110, false}, {94, 20, 10, false}, {90, 10, 10, true}};
    Start(a);
    Start(b);
    StateMachineThrottle& throttle = g_StateMachineWorker.throttle;
    for (const auto& c : cases) {
        StateMachineWorker_SetThrottle(true, 100, 5, 10, 1'000);
        throttle.sleepUs = c.sleepUs;
        Rotate(c.rotations - 1);
        RunFor(1'000, 1'000);
        EXPECT_EQ(throttle.sleepUs, c.newSleepUs) << c.rotations;
        EXPECT_EQ(throttle.atMinimum, c.atMinimum) << c.rotations;
    }
}

TEST_F(Worker, StatisticsShowEachTasksShare)
{
    Start(a, "Apps", "x");
    Start(b);
    a.costUs = 30;
    b.costUs = 10;
    // The first 30 µs of `a` carry this counter past the 32-bit limit, and the shares must still
    // come out as 30 to 10, or 75% and 25%.
    g_TestClock.processorUs = UINT32_MAX - 5;
    StateMachineWorker_ToggleStats();
    // Ten steps with two tasks make 20 passes but 10 full rounds a second.
    EXPECT_PRED2(Contains, ConsoleOf([] { RunFor(1'000, 100); }),
                 "Main: 20/s                   \r\n"
                 "Avg: ?/s                   \r\n"
                 "Throttling: OFF\r\n"
                 "---------------- Tasks (10/s) ----------------\r\n"
                 "ID\tACT\tAVG (60s)\tMAX (60s)\tNAME\r\n"
                 "T000:\t75.00%\t00.00%\t\t75.00%\t\tApps/x\r\n"
                 "T001:\t25.00%\t00.00%\t\t25.00%\t\tNoName\r\n"
                 "     \t100.00%\t00.00%\t\t100.00%\r\n"
                 "----------------------------------------------\r\n\r\n");

    g_StateMachineWorker.statistics.printing = false;
    const wString& screen = g_StateMachineWorker.screen;
    a.costUs = 10;
    RunFor(9'000, 100);
    EXPECT_PRED2(Contains, screen.View(), "Avg: ?/s");
    RunFor(1'000, 100);
    EXPECT_PRED2(Contains, screen.View(), "Avg: 20/s");
    RunFor(49'000, 100);
    // Of the 60 seconds so far, one had 75% and 59 had 50%: 3'025 / 60 = 50.42. A minute later
    // that first second has left both the average and the maximum.
    EXPECT_PRED2(Contains, screen.View(), "T000:\t50.00%\t50.42%\t\t75.00%");
    RunFor(60'000, 100);
    EXPECT_PRED2(Contains, screen.View(), "T000:\t50.00%\t50.00%\t\t50.00%");
}

} // namespace
