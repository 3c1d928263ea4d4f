#pragma once

#include "Libs/LinkedList.h"
#include "devices/g2io/G2IO_Connection.h"

/// The bindings of one point, and the state of the point's own "Events" broadcast.
struct G2IO_Connections {
    G2IO* point = nullptr;
    OwnedList<G2IO_Connection> list;

    Weak<ComMessage> broadcast; ///< While it is in flight.
    bool finished = false;      ///< A broadcast has ended, and the service has not been told yet.
    G2IOEventFlags pendingEvents = G2IOEventFlags::None;
    MonotonicMs lastBroadcast = 0; ///< 0 for never.

    ~G2IO_Connections();
};

enum class G2IO_TransmitResult { Nothing = 0, Sent = 1, InFlight = 2, Finished = 3 };

/// Returns 0.
int G2IO_Connections_Initialize(G2IO_Connections& bindings, G2IO& point);

/// Returns 0; -1 without memory.
[[nodiscard]] int G2IO_Connections_InitializePtr(G2IO& point, Owned<G2IO_Connections>& out);

/// Lets go of all that is the service's. The connections stay, and look for their targets again once there is one.
void G2IO_Connections_Detach(G2IO_Connections& bindings);

/// Messages in flight run their course, but call back no more.
void G2IO_Connections_Dispose(G2IO_Connections& bindings);
void G2IO_Connections_DisposePtr(Owned<G2IO_Connections>& bindings);

// The list

/// Returns 0; 1 when there is no connection to that target.
[[nodiscard]] int G2IO_Connections_Get(const G2IO_Connections& bindings, const ComValue& target, G2IO_Connection*& out);

/// Returns 0; 1, giving it as it is, when there is a connection to that target; -1 without memory.
[[nodiscard]] int G2IO_Connections_Add(G2IO_Connections& bindings, const ComValue& target, G2IO_ConnectionMode mode,
                                       bool dynamic, G2IO_Connection*& out);

/// Hands the connection over to the caller.
Owned<G2IO_Connection> G2IO_Connections_Remove(G2IO_Connections& bindings, G2IO_Connection& connection);

/// Makes `list`, an array of {"id", "mode"}, the bindings, and clears the dynamic ones of every point. A change goes
/// into the point's settings, unless they are `loading`. Returns 0.
int G2IO_Connections_SetList(G2IO_Connections& bindings, const jansson_t* list, bool loading);

/// An array of {"id", "mode", "dynamic"}; none without bindings.
[[nodiscard]] Json G2IO_Connections_GetList(const G2IO_Connections& bindings);

void G2IO_Connections_ClearDynamicConnections(G2IO_Connections& bindings);

// Values

/// Takes a push, and binds its source dynamically when that is new. Returns 0; 1 when another source is bound
/// exclusively, alive or not; -1 without memory; -2 when the connection refuses.
[[nodiscard]] int G2IO_Connections_RemoteEvents(G2IO_Connections& bindings, const G2IO_Push& push, MonotonicMs now);

void G2IO_Connections_SetEvent(G2IO_Connections& bindings, G2IOEventFlags events);

/// Whether every connection lets peers write the point.
bool G2IO_Connections_GetWritable(const G2IO_Connections& bindings);

// For the service. Both do nothing for a point that is not registered.

void G2IO_Connections_Work(G2IO_Connections& bindings, MonotonicMs now);

/// Broadcasts the point's events and value, when that is due and `allowed`.
G2IO_TransmitResult G2IO_Connections_Transmit(G2IO_Connections& bindings, bool allowed, MonotonicMs now);

int G2IO_Connections_BroadcastCallback(G2IO_Connections& bindings, ComMessage_Event event, ComMessage& message,
                                       ComMessage* argument, MonotonicMs now);
