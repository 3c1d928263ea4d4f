/*
 * Keeps the watchers of a target in a doubly linked chain: `PointAt` leaves the old chain, then
 * enters the new one at its head.
 */
#include "Libs/Weak.h"

void WeakLink::PointAt(Watchable* newTarget)
{
    if (target) {
        (previous ? previous->next : target->firstWatcher) = next;
        if (next)
            next->previous = previous;
    }

    target = newTarget;
    previous = nullptr;
    next = target ? target->firstWatcher : nullptr;
    if (next)
        next->previous = this;
    if (target)
        target->firstWatcher = this;
}

void Watchable::ReleaseWatchers()
{
    // Each call unlinks the head, so the chain shrinks until it is empty.
    while (firstWatcher)
        firstWatcher->PointAt(nullptr);
}
