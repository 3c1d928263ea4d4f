#include "core/worker/StateMachineTask.h"

int32_t StateMachineWorker_SuspendTask(StateMachineTask& task, uint64_t delayMs)
{
    const MonotonicMs now = SystemMonotonicMS();
    const bool ends = delayMs > 0 && delayMs < StateMachineTask::kUntilResumed - now;
    task.suspendedUntil = ends ? now + delayMs : StateMachineTask::kUntilResumed;
    return static_cast<int32_t>(task.suspendedUntil);
}

void StateMachineWorker_SuspendTaskUntil(StateMachineTask& task, EpochMs time)
{
    task.suspendedUntil = StateMachineTask::kUntilResumed;
    task.suspendedUntilWall = time;
}

void StateMachineWorker_ResumeTask(StateMachineTask& task)
{
    task.suspendedUntil = StateMachineTask::kRunnable;
    task.suspendedUntilWall = 0;
}

int StateMachineWorker_DeleteTask(StateMachineTask& task)
{
    task.deleted = true;
    return 1;
}

int StateMachineWorker_Abort(StateMachineTask& task)
{
    return StateMachineWorker_DeleteTask(task);
}

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept
{
    const Weak<StateMachineTask> taken = std::exchange(other.task, nullptr);
    Reset();
    task = taken;
    return *this;
}

void TaskHandle::Reset()
{
    if (task)
        StateMachineWorker_DeleteTask(*task);
    task = nullptr;
}
