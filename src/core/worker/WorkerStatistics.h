#pragma once

#include <cstdint>

struct StateMachineWorker;

/// What the worker counts while the statistics are on.
struct WorkerStatistics {
    bool enabled = false;
    bool printing = false;
    uint32_t nextSecond = 0; ///< The monotonic second at which the running second closes.

    // Of the running second.
    uint32_t passes = 0;
    uint32_t rotations = 0;
    uint32_t ticks = 0; ///< The processor time of all normal tasks.

    // Of the last full second.
    uint32_t passesPerSecond = 0;
    uint32_t rotationsPerSecond = 0;

    uint32_t averagePasses = 0; ///< Per second; 0 until known.
    uint32_t summedPasses = 0;
    uint32_t summedSeconds = 0;
};

/// Counts the pass that has just ended. The first rotation to end in a new second paints the screen.
void WorkerStatistics_CountPass(StateMachineWorker& worker);
