#pragma once

#include "Libs/Callback.h"
#include "Libs/Clock.h"
#include "Libs/Weak.h"
#include "Libs/wString.h"

#include <utility>

struct StateMachineTask;

/// Does one bounded step of work and returns; every other task waits meanwhile.
using TaskCallback = Callback<void(StateMachineTask& task, MonotonicMs now)>;

/// A task's part of the processor time that all normal tasks use. Shares are in percent.
struct TaskStatistics {
    uint32_t ticks = 0; ///< Used in the running second.
    float share = 0;    ///< Of the last full second.
    float shownMax = 0;
    float average = 0; ///< Of the last full window.
    float windowMax = 0;
    float windowSum = 0;
    uint32_t windowSamples = 0;
};

/// One periodic activity. The worker owns it; whoever made it holds a `TaskHandle`.
struct StateMachineTask : Watchable {
    static constexpr MonotonicMs kRunnable = 0;
    static constexpr MonotonicMs kUntilResumed = UINT64_MAX;

    TaskCallback callback;
    bool deleted = false;
    MonotonicMs suspendedUntil = kRunnable;
    EpochMs suspendedUntilWall = 0; ///< 0 for none.
    wString name;                   ///< Empty for a priority task.
    uint32_t id = 0;
    TaskStatistics statistics;
};

/// Skips the task's turns for `delayMs`, or with 0 until it is resumed. A priority task runs regardless.
/// Returns the low 32 bits of the time at which it runs again.
int32_t StateMachineWorker_SuspendTask(StateMachineTask& task, uint64_t delayMs);

/// Skips the task's turns until the wall clock is past `time`.
void StateMachineWorker_SuspendTaskUntil(StateMachineTask& task, EpochMs time);

void StateMachineWorker_ResumeTask(StateMachineTask& task);

/// The task is never called again. Its record stays valid until its next turn, so a task may delete itself. Returns 1.
int StateMachineWorker_DeleteTask(StateMachineTask& task);
int StateMachineWorker_Abort(StateMachineTask& task);

/// Keeps a task running: resetting, overwriting or destroying the handle deletes the task. As a member of the record
/// that the task works on, it ends the task with the record. It may outlive both the task and the worker.
class [[nodiscard]] TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(StateMachineTask& record) : task(&record) {}
    TaskHandle(TaskHandle&& other) noexcept : task(std::exchange(other.task, nullptr)) {}
    ~TaskHandle() { Reset(); }

    TaskHandle& operator=(TaskHandle&& other) noexcept;

    void Reset();

    /// Whether there is a task that has not been deleted.
    explicit operator bool() const { return task && !task->deleted; }

    StateMachineTask& operator*() const { return *task; }
    StateMachineTask* operator->() const { return task; }

private:
    Weak<StateMachineTask> task;
};
