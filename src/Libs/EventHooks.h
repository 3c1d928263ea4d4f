#pragma once

#include "Libs/Callback.h"
#include "Libs/LinkedList.h"
#include "Libs/Weak.h"

#include <algorithm>
#include <climits>
#include <cstdint>

/// The event id that matches every event.
inline constexpr int32_t kEveryEvent = 0x7fffffff;

/// What `EventHooks_NewEvent` gives when nobody is subscribed. It is negative, so it reads as a refusal.
inline constexpr int kNoHookAnswered = INT_MIN;

/// One subscription. It goes with its `EventHooks`, so a subscriber keeps it in a `Weak`.
template <class Owner, class Event, class Data>
struct EventHook : Watchable {
    int32_t eventId = kEveryEvent;
    Callback<int(Owner&, Event, Data)> callback;
    uint64_t serial = 0; ///< Its place in the order of subscription.
};

/// The subscriptions to the events of one `Owner`, which holds them as a member. `Event` is the owner's enumeration
/// and `Data` what comes with an event.
///
///     using PumpHooks = EventHooks<Pump, PumpEvent, const Fault*>;
///     int Panel_OnPumpEvent(Panel& panel, Pump& pump, PumpEvent event, const Fault* fault);
///     panel.hook = EventHooks_Hook(pump.hooks, Bind<Panel_OnPumpEvent>(panel));
template <class OwnerType, class EventType, class DataType>
struct EventHooks {
    using Owner = OwnerType;
    using Event = EventType;
    using Data = DataType;
    using Hook = EventHook<Owner, Event, Data>;
    using Handler = Callback<int(Owner&, Event, Data)>;

    OwnedList<Hook> list;
    Owner* owner = nullptr; ///< Null until initialised; no event is delivered before that.
    uint64_t nextSerial = 0;
};

/// Frees every hook.
template <class Hooks>
void EventHooks_Dispose(Hooks& hooks)
{
    LinkedList_Dispose(hooks.list);
}

/// Returns 0.
template <class Hooks>
int EventHooks_Initialize(Hooks& hooks, typename Hooks::Owner& owner)
{
    EventHooks_Dispose(hooks);
    hooks.owner = &owner;
    return 0;
}

/// Subscribes to every event. Returns the hook; null without memory.
template <class Hooks>
[[nodiscard]] typename Hooks::Hook* EventHooks_Hook(Hooks& hooks, typename Hooks::Handler callback)
{
    auto hook = MakeOwned<typename Hooks::Hook>();
    if (!hook)
        return nullptr;
    hook->callback = callback;
    hook->serial = hooks.nextSerial++;
    return LinkedList_AddLast(hooks.list, std::move(hook)) == 0 ? LinkedList_GetLast(hooks.list) : nullptr;
}

/// Subscribes to one event. Returns the hook; null without memory.
template <class Hooks>
[[nodiscard]] typename Hooks::Hook* EventHooks_HookEvent(Hooks& hooks, typename Hooks::Event event,
                                                         typename Hooks::Handler callback)
{
    auto* hook = EventHooks_Hook(hooks, callback);
    if (hook)
        hook->eventId = static_cast<int32_t>(event);
    return hook;
}

/// Frees the hook; null is allowed. Returns 0.
template <class Hooks>
int EventHooks_Unhook(Hooks& hooks, const typename Hooks::Hook* hook)
{
    LinkedList_Remove(hooks.list, hook);
    return 0;
}

/// Calls the matching hooks in the order of subscription. Returns their greatest answer, or `kNoHookAnswered`.
///
/// A callback may unhook any hook, raise events, and dispose or free the owner. A hook that it adds hears the next
/// event, not this one.
template <class Hooks>
int EventHooks_NewEvent(Hooks& hooks, typename Hooks::Event event, typename Hooks::Data data = {})
{
    int greatest = kNoHookAnswered;
    if (!hooks.owner)
        return greatest;

    const uint64_t firstLatecomer = hooks.nextSerial;
    for (const auto& hook : hooks.list) {
        if (hook.serial >= firstLatecomer)
            break;
        if (hook.eventId == kEveryEvent || hook.eventId == static_cast<int32_t>(event))
            greatest = std::max(greatest, hook.callback(*hooks.owner, event, data));
    }
    return greatest;
}
