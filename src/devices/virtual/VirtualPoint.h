#pragma once

#include "Libs/Clock.h"
#include "Libs/WAllocator.h"
#include "Libs/Weak.h"
#include "wcom/ComValue.h"

#include <string>

struct VirtualDevice;

/// One value of a virtual device. A connection names another point, as "<device uuid>.<point name>": a transmitting
/// point pushes its changes there, and a receiving point pulls from there.
///
/// Its device owns it, and goes with the manager at any moment. So its maker holds a `Weak`, and asks before each use.
struct VirtualPoint : Watchable {
    enum class Direction : uint32_t { Receive = 0, Transmit = 1 };

    static constexpr size_t kMaxConnections = 16;

    VirtualDevice* device = nullptr;
    Direction direction = Direction::Receive;
    std::string name;
    std::array<std::string, kMaxConnections> connections; ///< A free slot is empty.

    ComValue value;    ///< Its type never changes.
    ComValue received; ///< Last pushed to this point, or pulled by it. A read makes it current.
    bool transmitPending = false;
    bool connected = false; ///< It has a connection of its own. Being named by another point does not count.
    MonotonicMs lastTransfer = 0;

    ComValue restoreValue; ///< What a timed value returns to; NONE without one.
    MonotonicMs restoreDeadline = 0;
};

/// What `VirtualDevice_CreatePoint` takes, for a point that starts at the zero of its type.
[[nodiscard]] Json VirtualPoint_Describe(std::string_view name, VirtualPoint::Direction direction, ComValue_Type type);

/// For `VirtualDevice_CreatePoint`. Reads "name", "direction", "type" and "value". A direction or a type that is
/// unknown counts as 0, and a value that does not suit the type as the type's zero. Returns 0.
int VirtualPoint_Initialize(VirtualPoint& point, VirtualDevice& device, const jansson_t* description);

/// Returns 0; -1 without memory.
[[nodiscard]] int VirtualPoint_InitializePtr(VirtualDevice& device, const jansson_t* description,
                                             Owned<VirtualPoint>& out);

void VirtualPoint_Dispose(VirtualPoint& point);
void VirtualPoint_DisposePtr(Owned<VirtualPoint>& point);

/// The description with the current "value" and the "connections".
[[nodiscard]] Json VirtualPoint_GetData(const VirtualPoint& point);

// Values

/// The owner's write. It ends a timed value. Returns 0; 1 when it is the value already; -1 for another type.
int VirtualPoint_SetValue(VirtualPoint& point, const ComValue& value);

/// As `VirtualPoint_SetValue`, and `restoreValue` is written after `durationMs`.
int VirtualPoint_SetTimedValue(VirtualPoint& point, const ComValue& value, const ComValue& restoreValue,
                               uint64_t durationMs);

/// The owner's read: makes the received value current, and copies that out. Returns 0 when it is new, else 1.
int VirtualPoint_GetValue(VirtualPoint& point, ComValue* out);

/// A push from another point. Returns 0; 1 when it was received already; 2 when this point pulls instead; -1 for
/// another type.
[[nodiscard]] int VirtualPoint_ReceivedValue(VirtualPoint& point, const ComValue& value);

// Connections. The device saves a change at its next turn.

/// An empty `target` asks for any connection.
bool VirtualPoint_IsConnected(const VirtualPoint& point, std::string_view target = {});

/// The target need not exist yet. Returns 0; 1 when the connection exists; -1 when every slot is taken, and for an
/// empty target.
[[nodiscard]] int VirtualPoint_Connect(VirtualPoint& point, std::string_view target);

/// Returns 0; 1 when there is no such connection.
int VirtualPoint_Disconnect(VirtualPoint& point, std::string_view target);

/// Ends a timed value that is due. Then pushes a change, at most every 500 ms, or pulls once a second.
void VirtualPoint_Work(VirtualPoint& point, MonotonicMs now);
