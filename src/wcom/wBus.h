#pragma once

#include "wcom/wBusInterface.h"
#include "wcom/wComTransport.h"

inline constexpr ComValue kMainBusName = ComValue::String("MainBus");

/// The message router: what enters through one interface is offered to all the others. Behind its own interface "BUS"
/// stands a transport, on which the devices of this process live. They reach the outside, but not each other.
struct wBus : Watchable {
    ComValue name;
    OwnedList<wBusInterface> interfaces;
    Weak<wBusInterface> ownInterface;
    Owned<wComTransport> transport;
};

/// A name of NONE stands for "MainBus". Returns 0; -1 without memory for the interface; -2 for the transport.
[[nodiscard]] int wBus_Initialize(wBus& bus, const ComValue& name = {});

/// Returns 0; -1 or -2 without memory.
[[nodiscard]] int wBus_InitializePtr(const ComValue& name, Owned<wBus>& out);

/// The creator destroys it; the bus frees those that are left when it goes. Returns 0; -1 or -2 without memory.
[[nodiscard]] int wBus_CreateInterface(wBus& bus, std::string_view name, bool noRoute, Weak<wBusInterface>& out);

/// The pointer may be empty, and is afterwards.
void wBus_DestroyInterface(wBus& bus, Weak<wBusInterface>& interface);

/// The largest body that every interface carries for `message`.
int wBus_GetMaxSize(wBus& bus, ComMessage& message);

/// Offers the message to every interface but `from`. Returns 1; 0 for one with neither network nor destination.
int wBus_MessageReceived(wBus& bus, const wBusInterface& from, ComMessage& message, MonotonicMs now);

/// Returns 0: the bus has nothing to say by itself.
int wBus_NextMessage();

/// Finds the interface whose route to the message's destination has the fewest hops, and of those the oldest.
/// Returns 0; 1 when none has a route.
[[nodiscard]] int wBus_GetBestInterface(const wBus& bus, const ComMessage& message, wBusInterface*& out);

void wBus_Work(wBus& bus, MonotonicMs now);

void wBus_Dispose(wBus& bus);
void wBus_DisposePtr(Owned<wBus>& bus);
