#pragma once

#include "Libs/WAllocator.h"

#include <iterator>
#include <utility>

/// The links of a node, whatever its item.
struct LinkedListLink {
    LinkedListLink* m_Prev = nullptr;
    LinkedListLink* m_Next = nullptr;
};

class LinkedListWalk;

/// The part of a list that does not depend on the type of its items.
struct LinkedListChain {
    LinkedListLink* m_First = nullptr;
    LinkedListLink* m_Last = nullptr; ///< Null while there are fewer than two items.
    int m_Count = 0;
    bool m_Changed = false;                  ///< Set by every insertion and removal.
    mutable LinkedListWalk* walks = nullptr; ///< Those under way.

    constexpr LinkedListChain() = default;
    LinkedListChain(const LinkedListChain&) = delete;
    LinkedListChain& operator=(const LinkedListChain&) = delete;
    ~LinkedListChain();

    LinkedListLink* Tail() const { return m_Last ? m_Last : m_First; }
    LinkedListLink* At(int position) const;

    /// Puts `link` in front of `next`, or at the end when that is null.
    void Link(LinkedListLink& link, LinkedListLink* next);
    void Unlink(LinkedListLink& link);
};

/// A place in a list that the list keeps valid through every change, its own end included.
class LinkedListWalk {
public:
    explicit LinkedListWalk(const LinkedListChain& list);
    LinkedListWalk(const LinkedListWalk&) = delete;
    LinkedListWalk& operator=(const LinkedListWalk&) = delete;
    ~LinkedListWalk();

    void operator++();
    bool operator==(std::default_sentinel_t) const { return at == nullptr; }

protected:
    /// When this node is removed the walk falls back on the one before it; null then stands for "before the first".
    LinkedListLink* at;

private:
    friend LinkedListChain;

    const LinkedListChain* chain;
    LinkedListWalk* nextWalk;
};

template <class Holder>
struct LinkedListNode : LinkedListLink {
    Holder m_Item{};
};

/// A doubly linked list of pointers to `T`. It owns its nodes; the items stay the caller's.
///
/// A range `for` gives each item as `T&`, and its body may do anything to the list: remove any item, add items (those
/// behind the current one are reached), clear it or destroy it.
template <class T, class ItemHolder = T*>
struct LinkedList : LinkedListChain {
    using Item = T;
    using Holder = ItemHolder;
    using Node = LinkedListNode<Holder>;

    struct Walk : LinkedListWalk {
        using LinkedListWalk::LinkedListWalk;
        T& operator*() const { return *ItemOf(at); }
    };

    constexpr LinkedList() = default;
    ~LinkedList() { LinkedList_Clear(*this); }

    Walk begin() const { return Walk(*this); }
    std::default_sentinel_t end() const { return {}; }

    static Node* NodeOf(LinkedListLink* link) { return static_cast<Node*>(link); }
    static T* ItemOf(LinkedListLink* link) { return link ? std::to_address(NodeOf(link)->m_Item) : nullptr; }
};

/// A list that owns its items too. Adding takes an `Owned<T>`, which is freed when the add fails; removing hands it
/// back, and frees the item when the result is dropped.
template <class T>
using OwnedList = LinkedList<T, Owned<T>>;

/// A new node that is in no list; empty without memory.
template <class Holder>
[[nodiscard]] Owned<LinkedListNode<Holder>> LinkedList_Create(Holder item)
{
    auto node = MakeOwned<LinkedListNode<Holder>>();
    if (node)
        node->m_Item = std::move(item);
    return node;
}

/// Adds in front of `next`, or at the end when that is null. Returns 0; -1 without memory.
template <class List>
[[nodiscard]] int LinkedList_InsertBefore(List& list, LinkedListLink* next, typename List::Holder item)
{
    auto node = LinkedList_Create(std::move(item));
    if (!node)
        return -1;
    list.Link(*node.release(), next);
    return 0;
}

/// Returns 0; -1 without memory.
template <class List>
[[nodiscard]] int LinkedList_AddFirst(List& list, typename List::Holder item)
{
    return LinkedList_InsertBefore(list, list.m_First, std::move(item));
}

/// Returns 0; -1 without memory.
template <class List>
[[nodiscard]] int LinkedList_AddLast(List& list, typename List::Holder item)
{
    return LinkedList_InsertBefore(list, nullptr, std::move(item));
}

/// Adds so that the item gets `position`. Returns 0; -1 without memory; -2 for a position outside the list.
template <class List>
[[nodiscard]] int LinkedList_Add(List& list, typename List::Holder item, int position)
{
    if (position < 0 || position > list.m_Count)
        return -2;
    return LinkedList_InsertBefore(list, list.At(position), std::move(item));
}

/// The first node whose item `matches`, or null. The test must not change the list.
template <class List, class Predicate>
typename List::Node* LinkedList_FindNode(const List& list, Predicate matches)
{
    LinkedListLink* link = list.m_First;
    while (link && !matches(*List::ItemOf(link)))
        link = link->m_Next;
    return List::NodeOf(link);
}

/// The first item that `matches`, or null. The test must not change the list.
template <class List, class Predicate>
typename List::Item* LinkedList_Find(const List& list, Predicate matches)
{
    return List::ItemOf(LinkedList_FindNode(list, matches));
}

/// The position of the first node that holds this very item, or -1.
template <class List>
int LinkedList_IndexOf(const List& list, const typename List::Item* item)
{
    int position = 0;
    for (LinkedListLink* link = list.m_First; link; link = link->m_Next, ++position) {
        if (List::ItemOf(link) == item)
            return position;
    }
    return -1;
}

// These give null when there is no such item or node.

template <class List>
typename List::Item* LinkedList_Get(const List& list, int position)
{
    return List::ItemOf(list.At(position));
}

template <class List>
typename List::Item* LinkedList_GetFirst(const List& list)
{
    return List::ItemOf(list.m_First);
}

template <class List>
typename List::Item* LinkedList_GetLast(const List& list)
{
    return List::ItemOf(list.Tail());
}

template <class List>
typename List::Node* LinkedList_GetFirstNode(const List& list)
{
    return List::NodeOf(list.m_First);
}

template <class List>
typename List::Node* LinkedList_GetLastNode(const List& list)
{
    return List::NodeOf(list.Tail());
}

// These free the node and hand its item back; null when there is none.

template <class List>
typename List::Holder LinkedList_RemoveNode(List& list, LinkedListLink* link)
{
    if (!link)
        return nullptr;
    list.Unlink(*link);
    const Owned<typename List::Node> node(List::NodeOf(link));
    return std::move(node->m_Item);
}

template <class List>
typename List::Holder LinkedList_RemoveFirst(List& list)
{
    return LinkedList_RemoveNode(list, list.m_First);
}

template <class List>
typename List::Holder LinkedList_RemoveLast(List& list)
{
    return LinkedList_RemoveNode(list, list.Tail());
}

template <class List>
typename List::Holder LinkedList_RemoveAt(List& list, int position)
{
    return LinkedList_RemoveNode(list, list.At(position));
}

/// Of an item that is held twice, the first occurrence goes.
template <class List>
typename List::Holder LinkedList_Remove(List& list, const typename List::Item* item)
{
    return LinkedList_RemoveNode(list, LinkedList_FindNode(list, [item](const auto& held) { return &held == item; }));
}

/// Moves the item in front of `next`, or to the end when that is null. Returns 0; 1 when the list does not hold it.
template <class List>
int LinkedList_MoveBefore(List& list, LinkedListLink* next, const typename List::Item* item)
{
    LinkedListLink* link = list.At(LinkedList_IndexOf(list, item));
    if (!link)
        return 1;
    if (link != next) {
        list.Unlink(*link);
        list.Link(*link, next);
    }
    return 0;
}

template <class List>
int LinkedList_MoveToStart(List& list, const typename List::Item* item)
{
    return LinkedList_MoveBefore(list, list.m_First, item);
}

template <class List>
int LinkedList_MoveToEnd(List& list, const typename List::Item* item)
{
    return LinkedList_MoveBefore(list, nullptr, item);
}

/// Removes every item, first to last. Returns 0.
template <class List>
int LinkedList_Clear(List& list)
{
    while (list.m_First)
        LinkedList_RemoveFirst(list);
    return 0;
}

/// Leaves the list as new. Returns 0.
template <class List>
int LinkedList_Dispose(List& list)
{
    LinkedList_Clear(list);
    list.m_Changed = false;
    return 0;
}

/// Only a list that has been used needs this. Returns 0.
template <class List>
int LinkedList_Initialize(List& list)
{
    return LinkedList_Dispose(list);
}
