#pragma once

#include "core/worker/StateMachineWorker.h"
#include "support/Support.h"

/// The fixture of every test that needs tasks: a new worker, turned by hand on the test clock.
/// The worker lives from before the members of a derived fixture until after them.
class WorkerTest : public testing::Test {
public:
    /// The pace of the real worker, at 100 rotations a second.
    static constexpr uint64_t kRotationMs = 10;

    /// Gives every normal task one turn, and the priority tasks at least one. The clock stands still.
    static void Rotate(int rotations = 1)
    {
        while (rotations-- > 0) {
            do
                StateMachineWorker_Work();
            while (g_StateMachineWorker.cursor);
        }
    }

    /// Moves the clock on by exactly `ms`, with one rotation after each step.
    static void RunFor(uint64_t ms, uint64_t stepMs = kRotationMs)
    {
        for (uint64_t passed = 0; passed < ms; passed += stepMs) {
            g_TestClock.Advance(std::min(stepMs, ms - passed));
            Rotate();
        }
    }

    /// Runs until `done()` holds, for at most `limitMs` on the test clock. Returns whether it came to hold.
    template <class Predicate>
    [[nodiscard]] static bool RunUntil(Predicate done, uint64_t limitMs = 10'000, uint64_t stepMs = kRotationMs)
    {
        for (uint64_t passed = 0; !done(); passed += stepMs) {
            if (passed >= limitMs)
                return false;
            RunFor(std::min(stepMs, limitMs - passed), stepMs);
        }
        return true;
    }

    /// The normal and priority tasks that have not been deleted.
    static int LiveTasks()
    {
        int count = 0;
        for (const auto* list : {&g_StateMachineWorker.tasks, &g_StateMachineWorker.priorityTasks}) {
            for (const StateMachineTask& task : *list)
                count += !task.deleted;
        }
        return count;
    }

protected:
    WorkerTest() { EXPECT_EQ(StateMachineWorker_Initialize(), 0); }
    ~WorkerTest() override { StateMachineWorker_Dispose(); }
};
