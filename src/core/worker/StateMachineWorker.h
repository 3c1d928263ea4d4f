#pragma once

#include "Libs/LinkedList.h"
#include "core/worker/StateMachineTask.h"
#include "core/worker/WorkerStatistics.h"

#include <string_view>

/// Tunes the sleep after each pass, so that the rotation keeps its rate whatever the number of tasks.
struct StateMachineThrottle {
    bool enabled = false;
    bool atMinimum = false; ///< The rotation is too slow, and the sleep cannot get shorter.
    int32_t target = 0;     ///< Rotations per second.
    int32_t tolerance = 0;  ///< Rotations per second.
    uint32_t stepUs = 0;
    uint64_t periodMs = 0;
    MonotonicMs nextCheck = 0;
    uint32_t rotations = 0; ///< Since the last check.
    uint32_t sleepUs = 0;
};

/// Runs all periodic work of the program, cooperatively, on its one thread. A pass calls every priority task, then
/// the next normal task of the rotation, and then sleeps.
struct StateMachineWorker {
    OwnedList<StateMachineTask> tasks; ///< The rotation, in order of creation.
    OwnedList<StateMachineTask> priorityTasks;
    LinkedListLink* cursor = nullptr; ///< Whose turn is next; null between two rotations.
    WorkerStatistics statistics;
    wString screen;
    bool disposed = false;
    uint32_t nextId = 0;
    StateMachineThrottle throttle;
};

extern StateMachineWorker g_StateMachineWorker;

/// Starts without tasks, throttle or statistics. Returns 0; -1 without memory for the statistics screen.
[[nodiscard]] int StateMachineWorker_Initialize();

/// Frees every task. A task may call this.
void StateMachineWorker_Dispose();

/// One pass, at `*now` when that is given. Returns the time that the tasks were told; 0 once disposed.
MonotonicMs StateMachineWorker_Work(const MonotonicMs* now = nullptr);

/// Once per `periodMs` the sleep changes by `stepUs` when the rotations per second miss `target` by more than
/// `tolerance`. Without `enable` the worker does not sleep.
void StateMachineWorker_SetThrottle(bool enable, int32_t target, int32_t tolerance, uint32_t stepUs, uint64_t periodMs);

// The table of the tasks' processor time, painted on the console once a second.
void StateMachineWorker_EnableStats();
void StateMachineWorker_DisableStats();
void StateMachineWorker_ToggleStats();

/// Adds a task to the rotation, named "name" or "name/suffix". The handle is empty without memory or after dispose.
TaskHandle StateMachineWorker_CreateTask(TaskCallback callback, std::string_view name, std::string_view suffix = {});

/// Adds a task that runs on every pass. The handle is empty without memory or after dispose.
TaskHandle StateMachineWorker_CreatePrio(TaskCallback callback);

/// Calls `Work(owner, now)` or `Work(owner, task, now)`, whichever it takes, and drops its result.
template <auto Work, class Owner>
void StateMachineWorker_Call(Owner& owner, StateMachineTask& task, MonotonicMs now)
{
    if constexpr (std::is_invocable_v<decltype(Work), Owner&, MonotonicMs>)
        Work(owner, now);
    else
        Work(owner, task, now);
}

/// The usual way to make a task, for a `Pump_Work(Pump&, MonotonicMs)` or a
/// `Pump_Work(Pump&, StateMachineTask&, MonotonicMs)`:
///
///     pump.task = StateMachineWorker_CreateTask<Pump_Work>(pump, "Pump");
///     if (!pump.task)
///         return -2;
template <auto Work, class Owner>
TaskHandle StateMachineWorker_CreateTask(Owner& owner, std::string_view name, std::string_view suffix = {})
{
    return StateMachineWorker_CreateTask(Bind<StateMachineWorker_Call<Work, Owner>>(owner), name, suffix);
}

template <auto Work, class Owner>
TaskHandle StateMachineWorker_CreatePrio(Owner& owner)
{
    return StateMachineWorker_CreatePrio(Bind<StateMachineWorker_Call<Work, Owner>>(owner));
}
