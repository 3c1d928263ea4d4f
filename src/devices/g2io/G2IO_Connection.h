#pragma once

#include "devices/g2io/G2IOEventFlags.h"
#include "wcom/ComMessage.h"

struct G2IO;
struct G2IODevice_Item;

enum class G2IO_ConnectionMode : uint8_t {
    Exclusive = 0, ///< Only this source feeds the input. It repeats its value every minute.
    Shared = 1,    ///< Others may push and peers may write. The source only keeps the binding alive.
};

/// What an output sends along a binding.
struct G2IO_Push {
    ComValue source; ///< The id of the output.
    G2IOEventFlags events = G2IOEventFlags::None;
    G2IO_ConnectionMode mode = G2IO_ConnectionMode::Exclusive;
    ComValue value;
};

/// One end of a binding between two points. It looks for its target, first on this controller and then among the
/// peers. An output then pushes along it; at an input it tells who the source is, and whether that is alive.
struct G2IO_Connection {
    G2IO* point = nullptr; ///< Whose binding this is.
    ComValue target;
    G2IO_ConnectionMode mode = G2IO_ConnectionMode::Exclusive;
    bool dynamic = false; ///< Made by a push, not by a list: never saved, and ended when it times out or is cleared.

    bool timedOut = false;
    bool cleared = false;
    bool removeMark = false; ///< While a list is applied.
    G2IOEventFlags pendingEvents = G2IOEventFlags::Started;

    G2IODevice_Item* slot = nullptr; ///< Of a target on this controller. Attached, so that it is not given away.
    uint32_t pushCount = 0;          ///< To that slot.
    ComValue remoteAddress;          ///< Of the peer that has the target; NONE until one has answered.
    Weak<ComMessage> inFlight;       ///< Its search or its push.

    MonotonicMs nextSearch = 0;
    MonotonicMs lastPush = 0;
    MonotonicMs deadline = 0; ///< When it times out; 0 until its first work.

    ~G2IO_Connection();
};

/// Returns 0.
int G2IO_Connection_Initialize(G2IO_Connection& connection, G2IO& point, const ComValue& target,
                               G2IO_ConnectionMode mode, bool dynamic);

/// Returns 0; -1 without memory.
[[nodiscard]] int G2IO_Connection_InitializePtr(G2IO& point, const ComValue& target, G2IO_ConnectionMode mode,
                                                bool dynamic, Owned<G2IO_Connection>& out);

/// Lets go of all that is the service's: the target's slot, and the message in flight, which calls back no more.
void G2IO_Connection_Detach(G2IO_Connection& connection);

void G2IO_Connection_Dispose(G2IO_Connection& connection);
void G2IO_Connection_DisposePtr(Owned<G2IO_Connection>& connection);

/// A dynamic connection then ends at its next work.
void G2IO_Connection_Clear(G2IO_Connection& connection);

void G2IO_Connection_SetEvent(G2IO_Connection& connection, G2IOEventFlags events);

/// Whether it lets peers write the point: when it is shared, or has timed out.
bool G2IO_Connection_GetWritable(const G2IO_Connection& connection);

/// Renews the connection and takes over the mode. The point takes the value of a change or a refresh. Returns 0.
int G2IO_Connection_RemoteEvents(G2IO_Connection& connection, const G2IO_Push& push, MonotonicMs now);

/// For a registered point only. Returns false when the connection has ended.
[[nodiscard]] bool G2IO_Connection_Work(G2IO_Connection& connection, MonotonicMs now);

// The callbacks of its push and of its search.
int G2IO_Connection_EventsCallback(G2IO_Connection& connection, ComMessage_Event event, ComMessage& message,
                                   ComMessage* response, MonotonicMs now);
int G2IO_Connection_BroadcastCallback(G2IO_Connection& connection, ComMessage_Event event, ComMessage& message,
                                      ComMessage* response, MonotonicMs now);
