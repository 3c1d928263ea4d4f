#include "Libs/LinkedList.h"

LinkedListChain::~LinkedListChain()
{
    for (LinkedListWalk* walk = walks; walk; walk = walk->nextWalk)
        walk->chain = nullptr;
}

LinkedListLink* LinkedListChain::At(int position) const
{
    if (position < 0 || position >= m_Count)
        return nullptr;
    LinkedListLink* link = m_First;
    while (position-- > 0)
        link = link->m_Next;
    return link;
}

void LinkedListChain::Link(LinkedListLink& link, LinkedListLink* next)
{
    LinkedListLink* tail = Tail();
    link.m_Next = next;
    link.m_Prev = next ? next->m_Prev : tail;
    (link.m_Prev ? link.m_Prev->m_Next : m_First) = &link;
    (next ? next->m_Prev : tail) = &link;

    m_Last = ++m_Count >= 2 ? tail : nullptr;
    m_Changed = true;
}

void LinkedListChain::Unlink(LinkedListLink& link)
{
    for (LinkedListWalk* walk = walks; walk; walk = walk->nextWalk) {
        if (walk->at == &link)
            walk->at = link.m_Prev;
    }

    LinkedListLink* tail = Tail();
    (link.m_Prev ? link.m_Prev->m_Next : m_First) = link.m_Next;
    (link.m_Next ? link.m_Next->m_Prev : tail) = link.m_Prev;

    m_Last = --m_Count >= 2 ? tail : nullptr;
    m_Changed = true;
}

LinkedListWalk::LinkedListWalk(const LinkedListChain& list)
    : at(list.m_First), chain(&list), nextWalk(std::exchange(list.walks, this))
{
}

LinkedListWalk::~LinkedListWalk()
{
    if (!chain)
        return;
    LinkedListWalk** place = &chain->walks;
    while (*place != this)
        place = &(*place)->nextWalk;
    *place = nextWalk;
}

void LinkedListWalk::operator++()
{
    if (at)
        at = at->m_Next;
    else if (chain)
        at = chain->m_First;
}
