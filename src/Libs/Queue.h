#pragma once

#include "Libs/WAllocator.h"

#include <utility>

template <class Holder>
struct QueueNode {
    Holder m_Item{};
    QueueNode* m_Next = nullptr;
};

/// A first-in first-out list of pointers to `T`. It owns its nodes; the items stay the caller's.
/// A range `for` gives each item as `T&`, oldest first; its body must not pop.
template <class T, class ItemHolder = T*>
struct Queue {
    using Holder = ItemHolder;
    using Node = QueueNode<Holder>;

    struct Iterator {
        const Node* node;

        T& operator*() const { return *node->m_Item; }
        void operator++() { node = node->m_Next; }
        bool operator==(const Iterator&) const = default;
    };

    Node* m_Head = nullptr; ///< The oldest; null when empty.
    Node* m_Tail = nullptr; ///< The newest. Stale when empty: only `m_Head` tells.
    int m_Count = 0;

    constexpr Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    ~Queue() { Queue_Clear(*this); }

    Iterator begin() const { return {m_Head}; }
    Iterator end() const { return {nullptr}; }
};

/// A queue that owns its items too. Enqueuing takes an `Owned<T>`, which is freed when that fails.
template <class T>
using OwnedQueue = Queue<T, Owned<T>>;

/// Returns the new node; null without memory.
template <class T, class Holder>
[[nodiscard]] QueueNode<Holder>* Queue_Enqueue(Queue<T, Holder>& queue, std::type_identity_t<Holder> item)
{
    QueueNode<Holder>* node = MakeOwned<QueueNode<Holder>>().release();
    if (!node)
        return nullptr;
    node->m_Item = std::move(item);
    (queue.m_Head ? queue.m_Tail->m_Next : queue.m_Head) = node;
    queue.m_Tail = node;
    ++queue.m_Count;
    return node;
}

/// Hands back the oldest item; null when empty.
template <class T, class Holder>
Holder Queue_Pop(Queue<T, Holder>& queue)
{
    const Owned<QueueNode<Holder>> node(queue.m_Head);
    if (!node)
        return nullptr;
    queue.m_Head = node->m_Next;
    --queue.m_Count;
    return std::move(node->m_Item);
}

/// The oldest item, left in place; null when empty.
template <class T, class Holder>
T* Queue_Peek(const Queue<T, Holder>& queue)
{
    return queue.m_Head ? std::to_address(queue.m_Head->m_Item) : nullptr;
}

template <class T, class Holder>
void Queue_Clear(Queue<T, Holder>& queue)
{
    while (queue.m_Head)
        Queue_Pop(queue);
    queue.m_Tail = nullptr;
}

/// Only a queue that has been used needs this.
template <class T, class Holder>
void Queue_Init(Queue<T, Holder>& queue)
{
    Queue_Clear(queue);
}

/// Does nothing: the owner pops what it has to free, and the nodes go with the queue.
template <class T, class Holder>
void Queue_Dispose(Queue<T, Holder>& /*queue*/)
{
}
