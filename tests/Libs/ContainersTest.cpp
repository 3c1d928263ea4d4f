/*
 * Exercises an owning queue, a byte ring with a fixed upper size and a list of event callbacks at
 * their edges: empty, full, and changed while in use. The hook tests use Pump as the owner that
 * callbacks receive. Hooks are held through weak handles, which turn false once a hook or its
 * owner is gone.
 */
#include "Libs/CircularBuffer.h"
#include "Libs/EventHooks.h"
#include "Libs/Queue.h"
#include "support/Support.h"

namespace {

TEST(Queue, KeepsItsOrderAfterRunningEmpty)
{
    // Emptying the queue first matters: a stale link to the popped last item would lose or
    // misplace the items added next.
    OwnedQueue<char> queue;
    ASSERT_TRUE(Queue_Enqueue(queue, MakeOwned<char>('a')));
    EXPECT_EQ(*Queue_Pop(queue), 'a');
    EXPECT_FALSE(Queue_Pop(queue) || Queue_Peek(queue));

    ASSERT_TRUE(Queue_Enqueue(queue, MakeOwned<char>('b')) && Queue_Enqueue(queue, MakeOwned<char>('c')));
    std::string items;
    for (const char item : queue)
        items += item;
    EXPECT_EQ(items, "bc");
    EXPECT_EQ(queue.m_Count, 2);
}

TEST(CircularBuffer, WrapsAndStopsWhenFullOrEmpty)
{
    CircularBuffer ring;
    std::array<uint8_t, 600> out{};
    // A request for 600 bytes is capped at 512, while a size of 0 leaves a ring that accepts and
    // returns nothing.
    CircularBuffer_Initialize(ring, 600);
    EXPECT_EQ(CircularBuffer_Write(ring, out), 512u);
    CircularBuffer_Initialize(ring, 0);
    EXPECT_EQ(CircularBuffer_Write(ring, out) + CircularBuffer_Read(ring, out), 0u);

    CircularBuffer_Initialize(ring, 4);
    // After "abc", skipping two leaves "c", so just three of "defg" fit and the ring holds "cdef"
    // across its end. Peek leaves the bytes in place for the Read that follows.
    EXPECT_EQ(CircularBuffer_Write(ring, AsBytes("abc")), 3u);
    EXPECT_EQ(CircularBuffer_Forward(ring, 2), 2u);
    EXPECT_EQ(CircularBuffer_Write(ring, AsBytes("defg")), 3u);
    EXPECT_EQ(CircularBuffer_Peek(ring, out), 4u);
    EXPECT_EQ(AsText(Bytes(out).first(CircularBuffer_Read(ring, out))), "cdef");
    EXPECT_EQ(CircularBuffer_GetSpaceLeft(ring), 4u);
}

enum class PumpEvent { Started, Stopped };

struct Pump {
    using Hooks = EventHooks<Pump, PumpEvent, int>;
    Hooks hooks;

    Pump() { EventHooks_Initialize(hooks, *this); }
};

TEST(EventHooks, GiveTheGreatestAnswerOfTheHooksThatMatch)
{
    Pump pump;
    auto echo = [](Pump&, PumpEvent, int data) { return data; };
    auto zero = [](Pump&, PumpEvent, int) { return 0; };
    ASSERT_TRUE(EventHooks_HookEvent(pump.hooks, PumpEvent::Started, Bind(echo)));
    // With no matching hook the answer is INT_MIN, which tells silence apart from a callback that
    // answered 0.
    EXPECT_EQ(EventHooks_NewEvent(pump.hooks, PumpEvent::Stopped, 2), INT_MIN);

    // A hook without an event hears both events, so Started yields the greater of 2 and 0.
    ASSERT_TRUE(EventHooks_Hook(pump.hooks, Bind(zero)));
    EXPECT_EQ(EventHooks_NewEvent(pump.hooks, PumpEvent::Started, 2), 2);
    EXPECT_EQ(EventHooks_NewEvent(pump.hooks, PumpEvent::Stopped, 2), 0);
}

TEST(EventHooks, ACallbackMayUnhookRehookAndFreeTheOwner)
{
    Owned<Pump> pump = MakeOwned<Pump>();
    Weak<Pump::Hooks::Hook> own, next, last;
    int heard = 0;
    auto listen = [&](Pump&, PumpEvent, int) { return ++heard; };
    // Frees the owner, and with it the hook list, while an event is still being delivered.
    auto destroy = [&](Pump&, PumpEvent, int) { return pump.reset(), 9; };
    // Unhooks itself while running and its neighbour before that one's turn, then adds two hooks
    // that must wait for the next event.
    auto rearrange = [&](Pump& owner, PumpEvent, int) {
        EventHooks_Unhook(owner.hooks, own);
        EventHooks_Unhook(owner.hooks, next);
        own = EventHooks_Hook(owner.hooks, Bind(destroy));
        last = EventHooks_Hook(owner.hooks, Bind(listen));
        return 0;
    };
    own = EventHooks_Hook(pump->hooks, Bind(rearrange));
    next = EventHooks_Hook(pump->hooks, Bind(listen));
    ASSERT_TRUE(EventHooks_Hook(pump->hooks, Bind(listen)));

    // Only the third hook still listens, so heard becomes 1 and the greatest answer is 1.
    EXPECT_EQ(EventHooks_NewEvent(pump->hooks, PumpEvent::Started), 1);
    // The third hook answers 2, then destroy frees the pump and answers 9. Delivery stops there,
    // so the last hook is not called and heard stays 2.
    EXPECT_EQ(EventHooks_NewEvent(pump->hooks, PumpEvent::Started), 9);
    EXPECT_EQ(heard, 2);
    EXPECT_FALSE(own || last);
}

} // namespace
