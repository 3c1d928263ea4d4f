#pragma once

// What the records of the stack have in common, for their own source files.

#include "Libs/LinkedList.h"
#include "wcom/ComMessage.h"

/// Gives the items of `list` their turn, from `cursor` on, until `ask` is true for one. The cursor is left on the item
/// behind that one, and is null at the end of the list. `ask` may change or destroy the list.
template <class List, class Item, class Ask>
bool AskInTurn(const List& list, Weak<Item>& cursor, Ask ask)
{
    for (Item& item : list) {
        if (&item != cursor)
            continue;
        cursor = LinkedList_Get(list, LinkedList_IndexOf(list, &item) + 1);
        if (ask(item))
            return true;
    }
    return false;
}

/// The end of every look-up of the stack. Returns 0 and gives `found` to an `out` that is not null; 1 without it.
template <class Item>
int ReportFound(Item* found, Item** out)
{
    if (found && out)
        *out = found;
    return found ? 0 : 1;
}

/// The end of every creation: appends `item` and gives it to an `out` that is not null. Returns 0; -2 without memory.
template <class Item, class Pointer>
int AppendCreated(OwnedList<Item>& list, Owned<Item> item, Pointer* out)
{
    if (LinkedList_AddLast(list, std::move(item)) != 0)
        return -2;
    if (out)
        *out = LinkedList_GetLast(list);
    return 0;
}

/// The start of every initialisation: whatever the record held is let go, and each member has its initial value.
template <class Record>
void Renew(Record& record)
{
    std::destroy_at(&record);
    std::construct_at(&record);
}

/// A message with the header and the time of `message`, and an empty body that has room for its unread bytes.
/// Null without memory.
inline Owned<ComMessage> MakeMessageLike(const ComMessage& message)
{
    Owned<ComMessage> like;
    if (ComMessage_InitializePtr(message.type, static_cast<int>(message.body.m_BytesLeft), like) != 0)
        return nullptr;
    ComMessage_Set(*like, message);
    like->startTime = message.startTime;
    return like;
}
