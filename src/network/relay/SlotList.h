#pragma once

// Networks and channels have numbered slots, and are served in the order of their numbers. Few of the slots are ever
// used and all are walked on every pass, so they are kept as a sorted list and not as a table.

#include "Libs/LinkedList.h"

struct FreeSlot {
    int number = 0;
    LinkedListLink* next = nullptr; ///< What an item in this slot goes in front of.
};

/// The lowest number that no item has as its `slot`.
template <class List>
FreeSlot SlotList_FirstFree(const List& list)
{
    FreeSlot free{.next = list.m_First};
    while (free.next && List::ItemOf(free.next)->slot == free.number)
        free = {free.number + 1, free.next->m_Next};
    return free;
}
