#include "core/worker/WorkerStatistics.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"

#include <cstdio>

namespace {

constexpr uint32_t kAverageSeconds = 11;
constexpr uint32_t kWindowSamples = 60;

void CloseSecond(WorkerStatistics& statistics)
{
    statistics.rotationsPerSecond = std::exchange(statistics.rotations, 0);
    statistics.passesPerSecond = std::exchange(statistics.passes, 0);

    statistics.summedPasses += statistics.passesPerSecond;
    if (++statistics.summedSeconds < kAverageSeconds)
        return;
    statistics.averagePasses = std::max<uint32_t>(statistics.summedPasses / statistics.summedSeconds, 1);
    statistics.summedPasses = 0;
    statistics.summedSeconds = 0;
}

void CloseSecond(TaskStatistics& task, uint32_t totalTicks)
{
    task.share = task.ticks == 0 ? 0 : static_cast<float>(100.0 * task.ticks / totalTicks);
    task.ticks = 0;
    task.shownMax = std::max(task.shownMax, task.share);
    task.windowMax = std::max(task.windowMax, task.share);

    task.windowSum += task.share;
    if (++task.windowSamples < kWindowSamples)
        return;
    task.average = task.windowSum / kWindowSamples;
    task.shownMax = std::exchange(task.windowMax, task.share);
    task.windowSum = 0;
    task.windowSamples = 0;
}

// Without memory a line is missing from the screen until the next second, so these drop their results.

void WriteHeading(wString& screen, const WorkerStatistics& statistics, const StateMachineThrottle& throttle)
{
    (void)wString_sprintf(screen, "Main: %u/s                   \r\n", statistics.passesPerSecond);
    if (statistics.averagePasses != 0)
        (void)wString_sprintf(screen, "Avg: %u/s                   \r\n", statistics.averagePasses);
    else
        (void)wString_Append(screen, "Avg: ?/s                   \r\n");
    if (throttle.enabled)
        (void)wString_sprintf(screen, "Throttling: %i (%2.3fms)\r\n", throttle.target, throttle.sleepUs / 1000.0);
    else
        (void)wString_Append(screen, "Throttling: OFF\r\n");
    (void)wString_sprintf(screen, "---------------- Tasks (%u/s) ----------------\r\n", statistics.rotationsPerSecond);
    (void)wString_Append(screen, "ID\tACT\tAVG (60s)\tMAX (60s)\tNAME\r\n");
}

void WriteRow(wString& screen, const StateMachineTask& task)
{
    const TaskStatistics& row = task.statistics;
    (void)wString_sprintf(screen, "T%03u:\t%05.2f%%\t%05.2f%%\t\t%05.2f%%\t\t%s\r\n", task.id, row.share, row.average,
                          row.shownMax, task.name.length > 0 ? task.name.CString() : "NoName");
}

void WriteSums(wString& screen, const OwnedList<StateMachineTask>& tasks)
{
    TaskStatistics sum;
    for (const StateMachineTask& task : tasks) {
        sum.share += task.statistics.share;
        sum.average += task.statistics.average;
        sum.shownMax += task.statistics.shownMax;
    }
    (void)wString_sprintf(screen, "     \t%05.2f%%\t%05.2f%%\t\t%05.2f%%\r\n", sum.share, sum.average, sum.shownMax);
    (void)wString_Append(screen, "----------------------------------------------\r\n");
}

} // namespace

void WorkerStatistics_CountPass(StateMachineWorker& worker)
{
    WorkerStatistics& statistics = worker.statistics;
    ++statistics.passes;
    if (worker.cursor)
        return;
    ++statistics.rotations;
    if (SystemMonotonic() < statistics.nextSecond)
        return;

    CloseSecond(statistics);
    wString_Clear(worker.screen);
    WriteHeading(worker.screen, statistics, worker.throttle);
    for (StateMachineTask& task : worker.tasks) {
        CloseSecond(task.statistics, statistics.ticks);
        WriteRow(worker.screen, task);
    }
    if (statistics.printing) {
        WriteSums(worker.screen, worker.tasks);
        ClearScreen();
        std::printf("%s\r\n", worker.screen.CString());
    }
    statistics.ticks = 0;
    statistics.nextSecond = SystemMonotonic() + 1;
}
