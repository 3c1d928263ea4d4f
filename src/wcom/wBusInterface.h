#pragma once

#include "Libs/Queue.h"
#include "Libs/wString.h"
#include "wcom/wComFunc.h"

struct wBus;
struct wComNetwork;

/// By how many hops a device was last heard through an interface.
struct wBusRoute {
    ComValue network;
    ComValue source;
    uint8_t hopCount = 0;
    uint64_t sequence = 0;
    MonotonicMs time = 0;
};

/// One way into and out of a bus. Its creator either fills `m_FuncOut`, and is then asked for messages and given them
/// at once, or leaves it empty and polls with `wBusInterface_NextMessage`.
struct wBusInterface : Watchable {
    wBus* bus = nullptr; ///< Its owner.
    wString name;
    ComValue networkID;
    bool enabled = true;
    bool noRoute = false; ///< Never chosen by `wBus_GetBestInterface`.

    wComFuncOut m_FuncOut;
    wComFuncMax m_FuncMax;

    OwnedQueue<ComMessage> queue; ///< Waiting to be polled.
    int32_t queueLimit = 512;     ///< 0 or less for none.
    Owned<ComMessage> workMessage;
    uint64_t sequence = 0; ///< The stamp of the next message that `m_FuncOut` gives.
    OwnedList<wBusRoute> routes;
};

/// An empty name stands for "interface". Returns 0; -1 without memory.
[[nodiscard]] int wBusInterface_Initialize(wBusInterface& interface, wBus& bus, std::string_view name, bool noRoute);

/// Returns 0; -1 or -2 without memory.
[[nodiscard]] int wBusInterface_InitializePtr(wBus& bus, std::string_view name, bool noRoute,
                                              Owned<wBusInterface>& out);

/// Joins a polled interface and the network layer of its link, both ways. Neither is worked once the other has gone.
void wBusInterface_Attach(wBusInterface& interface, wComNetwork& network);

/// Returns 1.
int wBusInterface_Enable(wBusInterface& interface);
void wBusInterface_Disable(wBusInterface& interface);
void wBusInterface_SetNetworkID(wBusInterface& interface, const ComValue& networkID);
int wBusInterface_GetMaxSize(wBusInterface& interface, ComMessage& message);

/// A message from outside enters the bus. Returns as `wBus_MessageReceived`; 0 while disabled, or after four hops.
int wBusInterface_MessageReceived(wBusInterface& interface, ComMessage& message, MonotonicMs now);

/// Moves the oldest queued message into `out`. Returns 1; 0 when there is none, or while disabled.
int wBusInterface_NextMessage(wBusInterface& interface, ComMessage& out, MonotonicMs now);

/// A message leaves the bus: to `m_FuncOut`, with its result, or as a copy into the queue. A full queue is dropped
/// whole first. Returns 1; 0 while disabled, or when the copy cannot be queued.
int wBusInterface_QueueMessage(wBusInterface& interface, ComMessage& message, MonotonicMs now);

/// Asks `m_FuncOut` for one message, stamps it, and gives it to the bus.
void wBusInterface_Work(wBusInterface& interface, MonotonicMs now);

void wBusInterface_ClearQueue(wBusInterface& interface);
void wBusInterface_Dispose(wBusInterface& interface);
void wBusInterface_DisposePtr(Owned<wBusInterface>& interface);

// Routes. The bus does not use them yet: it offers every message to every interface.

/// Returns 0; 1 when there is none.
[[nodiscard]] int wBusInterface_GetRoute(const wBusInterface& interface, const ComValue& network,
                                         const ComValue& destination, wBusRoute** out);

/// Learns the way back to the message's source. Returns 0 for a new route; 1 for a known one, which takes a smaller hop
/// count; 2 when the message is older than the route; -1 when it lacks network or source; -2 without memory.
int wBusInterface_SetRoute(wBusInterface& interface, const ComMessage& message, wBusRoute** out);
void wBusInterface_RemoveRoute(wBusInterface& interface, const wBusRoute& route);
