#pragma once

#include "core/worker/StateMachineTask.h"
#include "devices/g2io/G2IO.h"

#include <optional>

struct wComDevice;
struct wComSession;

/// One slot of the service's table. It is free when it has neither a point nor a count.
struct G2IODevice_Item {
    int32_t count = 0; ///< 1 for its point, and 1 for each binding that is attached.
    G2IO* point = nullptr;

    bool HasPoint() const { return count > 0 && point; }
};

/// The service that publishes the points: it works them, broadcasts their events, and answers other controllers and
/// tools. The points belong to those who made them.
struct G2IODevice {
    static constexpr size_t kMaxPoints = 1024;

    wString folder;
    wString name;
    wString rights; ///< Who may write points; see wcom/Rights.h.
    TaskHandle task;

    Weak<wComDevice> device;        ///< Owned by the transport.
    Weak<wComSession> mainSession;  ///< For tools, and for the events of the service.
    Weak<wComSession> childSession; ///< For the events of the points, and for their bindings.

    std::array<G2IODevice_Item, kMaxPoints> slots{};
    LinkedList<G2IODevice_Item> used; ///< The slots with a point, in the order of the broadcast rounds.
    MonotonicMs nextRound = 0;        ///< 0 until the first work.
    int savesLeft = 0;                ///< In this turn. A point that is due and gets none waits for the next.

    G2IOEventFlags events = G2IOEventFlags::None; ///< Not yet broadcast.
    MonotonicMs lastEvents = 0;                   ///< 0 for never.
    MonotonicMs highspeedStart = 0;               ///< While a tool is watching; else 0.

    ~G2IODevice();
};

/// Null while the app "G2IO" is stopped, which it may be at any moment: keep no pointer to it.
extern Owned<G2IODevice> g_G2IODevice;

// Life cycle

/// Starts the service on the device of `g_CloudNetwork`, and registers the points that an earlier one has left.
/// Returns as `G2IODevice_InitializePtr`; 1 when it runs already; -2 without that device.
[[nodiscard]] int G2IODevice_InitializeGlobal(std::string_view name);

/// Returns 0; -1 without memory; -2 when the initialisation fails. Both are logged.
[[nodiscard]] int G2IODevice_InitializePtr(std::string_view folder, std::string_view name, wComDevice& device,
                                           Owned<G2IODevice>& out);

/// Returns 0; -1 when the folder cannot be made; -2 without memory; -3 when the folder of the change logs cannot be
/// made; -4 without the main session; -5 without the child session.
[[nodiscard]] int G2IODevice_Initialize(G2IODevice& service, std::string_view folder, std::string_view name,
                                        wComDevice& device);

/// Saves what peers have changed, unregisters every point, and leaves none of them a pointer into the service.
void G2IODevice_Dispose(G2IODevice& service);
void G2IODevice_DisposePtr(Owned<G2IODevice>& service);
void G2IODevice_DisposeGlobal();

// The table

/// Returns 0; -1 when every slot is taken, and without memory.
[[nodiscard]] int G2IODevice_Add(G2IODevice& service, G2IO& point);

/// Detaches its bindings too. Returns 0; 1 when the point is not there.
int G2IODevice_Remove(G2IODevice& service, G2IO& point);

/// For a point that goes while the service is stopped: the next one is not to register it.
void G2IODevice_Forget(const G2IO& point);

/// Returns 0; 1 when no point has that id.
[[nodiscard]] int G2IODevice_Get(G2IODevice& service, const ComValue& id, G2IO*& out);

/// The slot of the point with that id, or null. Until it is detached it gets no other point, even when this one leaves.
[[nodiscard]] G2IODevice_Item* G2IODevice_Attach(G2IODevice& service, const ComValue& id);

/// Returns 0; 1 for a slot of another table; -1 when nothing holds it.
int G2IODevice_Detach(G2IODevice& service, G2IODevice_Item& slot);

void G2IODevice_ClearDynamicConnections(G2IODevice& service);

// The service itself

/// An id that is always the same for one path on one controller.
void G2IODevice_CalculateGIO_ID(ComValue& id, const G2IODevice& service, std::string_view path);

/// For the next 20 s, points announce their changes within a second.
void G2IODevice_UpdateHighspeed(G2IODevice& service, MonotonicMs now);

/// Without a text, or without memory, nobody may write.
void G2IODevice_SetRights(G2IODevice& service, std::optional<std::string_view> text);

/// Returns the events that were pending before.
G2IOEventFlags G2IODevice_SetEvent(G2IODevice& service, G2IOEventFlags events);

void G2IODevice_Work(G2IODevice& service, MonotonicMs now);

// The handlers of both sessions.
int G2IODevice_MessageReceived(G2IODevice& service, ComMessage& message, MonotonicMs now);
int G2IODevice_JSONMessageReceived(G2IODevice& service, ComMessage& message, jansson_t* request, Json& data,
                                   MonotonicMs now);
