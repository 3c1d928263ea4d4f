#include "core/worker/StateMachineWorker.h"

#include "Libs/Log.h"
#include "Libs/Platform.h"

#include <cmath>
#include <cstdio>

StateMachineWorker g_StateMachineWorker;

namespace {

using TaskList = OwnedList<StateMachineTask>;

constexpr uint32_t kScreenCapacity = 1024;
constexpr uint32_t kFirstSleepUs = 100;
constexpr uint32_t kShortestSleepUs = 10;

bool SetName(StateMachineTask& task, std::string_view name, std::string_view suffix)
{
    if (!name.empty() && wString_Set(task.name, name) != 0)
        return false;
    return suffix.empty() || wString_sprintf(task.name, "/%.*s", PRINTF_VIEW(suffix)) == 0;
}

TaskHandle AddTask(TaskList& list, TaskCallback callback, std::string_view name, std::string_view suffix)
{
    if (g_StateMachineWorker.disposed)
        return {};
    Owned<StateMachineTask> made = MakeOwned<StateMachineTask>();
    if (!made || !SetName(*made, name, suffix) || LinkedList_AddLast(list, std::move(made)) != 0)
        return {};

    StateMachineTask& task = *LinkedList_GetLast(list);
    task.callback = callback;
    task.id = g_StateMachineWorker.nextId++;
    return TaskHandle(task);
}

void RunPriorityTasks(TaskList& tasks, MonotonicMs now)
{
    for (StateMachineTask& task : tasks) {
        // What the last task creates waits for the next pass.
        const bool isLast = &task == LinkedList_GetLast(tasks);
        if (task.deleted)
            LinkedList_Remove(tasks, &task);
        else
            task.callback(task, now);
        if (isLast)
            return;
    }
}

bool IsSuspended(const StateMachineTask& task, MonotonicMs now, EpochMs wallNow)
{
    const bool wallLimitPassed = task.suspendedUntilWall != 0 && task.suspendedUntilWall < wallNow;
    return now < task.suspendedUntil && !wallLimitPassed;
}

void RunMeasured(StateMachineTask& task, MonotonicMs now, WorkerStatistics& statistics)
{
    const Weak<StateMachineTask> alive = &task;
    const uint32_t start = Platform_ProcessorUs();
    task.callback(task, now);
    const uint32_t ticks = Platform_ProcessorUs() - start;
    if (!alive)
        return;
    task.statistics.ticks += ticks;
    statistics.ticks += ticks;
}

/// Gives the next task of the rotation its turn. Only here is a normal task freed, behind the cursor.
void RunNextTask(StateMachineWorker& worker, MonotonicMs now, EpochMs wallNow)
{
    LinkedListLink* turn = worker.cursor ? worker.cursor : worker.tasks.m_First;
    worker.cursor = turn->m_Next;

    StateMachineTask& task = *TaskList::ItemOf(turn);
    if (task.deleted) {
        LinkedList_RemoveNode(worker.tasks, turn);
        return;
    }
    if (IsSuspended(task, now, wallNow))
        return;

    StateMachineWorker_ResumeTask(task);
    if (worker.statistics.enabled)
        RunMeasured(task, now, worker.statistics);
    else
        task.callback(task, now);
}

void CountRotation(StateMachineThrottle& throttle, MonotonicMs now)
{
    ++throttle.rotations;
    if (now < throttle.nextCheck)
        return;

    const double rate = throttle.rotations * 1000.0 / static_cast<double>(std::max<uint64_t>(throttle.periodMs, 1));
    throttle.nextCheck = now + throttle.periodMs;
    throttle.rotations = 0;
    throttle.atMinimum = false;

    if (std::abs(rate - throttle.target) <= throttle.tolerance)
        return;
    if (rate > throttle.target)
        throttle.sleepUs += throttle.stepUs;
    else if (throttle.sleepUs <= kShortestSleepUs)
        throttle.atMinimum = true;
    else
        throttle.sleepUs -= std::min(throttle.stepUs, throttle.sleepUs);
}

void SwitchStatistics(bool on, const char* announcement)
{
    g_StateMachineWorker.statistics.enabled = on;
    g_StateMachineWorker.statistics.printing = on;
    ClearScreen();
    std::puts(announcement);
}

} // namespace

int StateMachineWorker_Initialize()
{
    StateMachineWorker_Dispose();

    StateMachineWorker& worker = g_StateMachineWorker;
    worker.disposed = false;
    worker.nextId = 0;
    worker.throttle = {};
    worker.statistics = {.nextSecond = SystemMonotonic() + 1};
    return wString_Initialize(worker.screen, kScreenCapacity);
}

void StateMachineWorker_Dispose()
{
    StateMachineWorker& worker = g_StateMachineWorker;
    wString_Dispose(worker.screen);
    worker.cursor = nullptr;
    LinkedList_Dispose(worker.tasks);
    LinkedList_Dispose(worker.priorityTasks);
    worker.disposed = true;
}

MonotonicMs StateMachineWorker_Work(const MonotonicMs* givenNow)
{
    StateMachineWorker& worker = g_StateMachineWorker;
    if (worker.disposed)
        return 0;

    const MonotonicMs now = givenNow ? *givenNow : SystemMonotonicMS();
    const EpochMs wallNow = SystemTimeMS();

    RunPriorityTasks(worker.priorityTasks, now);
    if (!worker.tasks.m_First)
        return now;
    RunNextTask(worker, now, wallNow);

    if (worker.throttle.enabled && !worker.cursor)
        CountRotation(worker.throttle, now);
    Platform_SleepUs(worker.throttle.sleepUs);

    if (worker.statistics.enabled && !worker.disposed)
        WorkerStatistics_CountPass(worker);
    return now;
}

void StateMachineWorker_SetThrottle(bool enable, int32_t target, int32_t tolerance, uint32_t stepUs, uint64_t periodMs)
{
    if (!enable) {
        g_StateMachineWorker.throttle = {};
        return;
    }
    g_StateMachineWorker.throttle = {
        .enabled = true,
        .target = target,
        .tolerance = tolerance,
        .stepUs = stepUs,
        .periodMs = periodMs,
        .nextCheck = SystemMonotonicMS() + periodMs,
        .sleepUs = kFirstSleepUs,
    };
}

void StateMachineWorker_EnableStats()
{
    SwitchStatistics(true, "StateMachineWorker stats enabled!\r");
}

void StateMachineWorker_DisableStats()
{
    SwitchStatistics(false, "StateMachineWorker stats disabled!\r");
}

void StateMachineWorker_ToggleStats()
{
    if (g_StateMachineWorker.statistics.enabled)
        StateMachineWorker_DisableStats();
    else
        StateMachineWorker_EnableStats();
}

TaskHandle StateMachineWorker_CreateTask(TaskCallback callback, std::string_view name, std::string_view suffix)
{
    return AddTask(g_StateMachineWorker.tasks, callback, name, suffix);
}

TaskHandle StateMachineWorker_CreatePrio(TaskCallback callback)
{
    return AddTask(g_StateMachineWorker.priorityTasks, callback, {}, {});
}
