#pragma once

#include "Libs/Bytes.h"
#include "Libs/LinkedList.h"
#include "core/worker/StateMachineTask.h"

/// Without a flag an entry fires once, at once, on the monotonic clock.
enum class SchedulerFlag : uint8_t {
    None = 0,
    WallClock = 1,
    Repeating = 2,
    Aligned = 4, ///< Due at the times that `Scheduler_Align` gives.
};

constexpr SchedulerFlag operator|(SchedulerFlag a, SchedulerFlag b)
{
    return static_cast<SchedulerFlag>(ToUnderlying(a) | ToUnderlying(b));
}

/// `nextDue` is on the entry's clock, and 0 on the last call. The callback may add and remove any entry, and dispose
/// the scheduler.
using SchedulerCallback = Callback<void(MonotonicMs now, EpochMs wallNow, uint64_t nextDue)>;

struct SchedulerEntry : Watchable {
    static constexpr uint64_t kFinished = 0;

    SchedulerCallback callback; ///< The record that it is bound to is the entry's context.
    uint64_t periodMs = 0;
    uint64_t nextDue = kFinished; ///< On the entry's clock.
    SchedulerFlag flags = SchedulerFlag::None;
};

/// Calls back at set times, for work that does not need every turn of a task.
struct Scheduler {
    TaskHandle task;
    OwnedList<SchedulerEntry> entries;
};

extern Owned<Scheduler> g_Scheduler;

/// Returns 0; 1 when it exists; -1 without memory; -2 without a task.
[[nodiscard]] int Scheduler_Initialize();

/// Frees the entries that are left, too.
void Scheduler_Dispose();

/// Adds an entry that is due now, or at the next aligned time. Null without memory or without a scheduler.
[[nodiscard]] SchedulerEntry* Scheduler_New(SchedulerCallback callback, uint64_t periodMs, SchedulerFlag flags);

/// The first entry whose callback is bound to `context`, or null.
SchedulerEntry* Scheduler_Get(const void* context);

/// Frees the entry that `Scheduler_Get` finds. Returns 0; 1 when there is none.
int Scheduler_Remove(const void* context);

/// The next multiple of `periodMs` after `time`, counted from the start of the smallest calendar unit that holds the
/// period and cut short by the end of that unit. The units are second, minute, hour, day, week and 30 days, all
/// counted from the clock's zero, so weeks begin on Thursday. Gives 0 for a period of 0 or above 30 days.
uint64_t Scheduler_Align(uint64_t time, uint64_t periodMs);

/// The scheduler's task: fires each entry that is due, once. A late entry catches up one period per turn.
void Scheduler_Work(Scheduler& scheduler, MonotonicMs now);
