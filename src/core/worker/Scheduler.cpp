#include "core/worker/Scheduler.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"

Owned<Scheduler> g_Scheduler;

namespace {

constexpr uint64_t kCalendarUnitsMs[] = {1'000, 60'000, 3'600'000, 86'400'000, 604'800'000, 2'592'000'000};

bool Has(const SchedulerEntry& entry, SchedulerFlag flag)
{
    return (ToUnderlying(entry.flags) & ToUnderlying(flag)) != 0;
}

uint64_t DueAfterFiring(const SchedulerEntry& entry, uint64_t now)
{
    if (!Has(entry, SchedulerFlag::Repeating))
        return SchedulerEntry::kFinished;
    if (Has(entry, SchedulerFlag::Aligned))
        return Scheduler_Align(now, entry.periodMs);
    return entry.nextDue + entry.periodMs;
}

} // namespace

int Scheduler_Initialize()
{
    if (g_Scheduler)
        return 1;
    Owned<Scheduler> scheduler = MakeOwned<Scheduler>();
    if (!scheduler)
        return -1;
    scheduler->task = StateMachineWorker_CreateTask<Scheduler_Work>(*scheduler, "Scheduler");
    if (!scheduler->task)
        return -2;
    g_Scheduler = std::move(scheduler);
    return 0;
}

void Scheduler_Dispose()
{
    g_Scheduler.reset();
}

SchedulerEntry* Scheduler_New(SchedulerCallback callback, uint64_t periodMs, SchedulerFlag flags)
{
    if (!g_Scheduler)
        return nullptr;
    Owned<SchedulerEntry> entry = MakeOwned<SchedulerEntry>();
    if (!entry)
        return nullptr;
    entry->callback = callback;
    entry->periodMs = periodMs;
    entry->flags = flags;

    const uint64_t now = Has(*entry, SchedulerFlag::WallClock) ? SystemTimeMS() : SystemMonotonicMS();
    entry->nextDue = Has(*entry, SchedulerFlag::Aligned) ? Scheduler_Align(now, periodMs) : now;

    if (LinkedList_AddLast(g_Scheduler->entries, std::move(entry)) != 0)
        return nullptr;
    return LinkedList_GetLast(g_Scheduler->entries);
}

SchedulerEntry* Scheduler_Get(const void* context)
{
    if (!g_Scheduler)
        return nullptr;
    return LinkedList_Find(g_Scheduler->entries,
                           [context](const SchedulerEntry& entry) { return entry.callback.User() == context; });
}

int Scheduler_Remove(const void* context)
{
    const SchedulerEntry* entry = Scheduler_Get(context);
    if (!entry)
        return 1;
    LinkedList_Remove(g_Scheduler->entries, entry);
    return 0;
}

uint64_t Scheduler_Align(uint64_t time, uint64_t periodMs)
{
    const uint64_t* unit = std::ranges::lower_bound(kCalendarUnitsMs, periodMs);
    if (periodMs == 0 || unit == std::end(kCalendarUnitsMs))
        return 0;
    const uint64_t intoUnit = time % *unit;
    const uint64_t nextMultiple = (intoUnit / periodMs + 1) * periodMs;
    return time - intoUnit + std::min(nextMultiple, *unit);
}

void Scheduler_Work(Scheduler& scheduler, MonotonicMs now)
{
    if (&scheduler != g_Scheduler.get()) {
        wrintf("Scheduler_Work: Invalid StateMachineTask context!\r\n");
        return;
    }

    const EpochMs wallNow = SystemTimeMS();
    for (SchedulerEntry& entry : scheduler.entries) {
        const uint64_t entryNow = Has(entry, SchedulerFlag::WallClock) ? wallNow : now;
        if (entryNow < entry.nextDue)
            continue;
        entry.nextDue = DueAfterFiring(entry, entryNow);

        const Weak<SchedulerEntry> alive = &entry;
        entry.callback(now, wallNow, entry.nextDue);
        if (alive && entry.nextDue == SchedulerEntry::kFinished)
            LinkedList_Remove(scheduler.entries, &entry);
    }
}
