#include "devices/virtual/VirtualPoint.h"

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "devices/virtual/VirtualDevice.h"

#include <algorithm>

namespace {

using Direction = VirtualPoint::Direction;

constexpr uint64_t kPushIntervalMs = 500;
constexpr uint64_t kPullIntervalMs = 1'000;

/// The number under `key` when it is below `limit`, else 0.
uint64_t ReadChoice(const jansson_t* description, const char* key, uint64_t limit)
{
    uint64_t choice = 0;
    jansson_extend_getUInt64ValueByName(description, key, choice);
    return choice < limit ? choice : 0;
}

void RestoreWhenDue(VirtualPoint& point, MonotonicMs now)
{
    if (point.restoreValue.IsNone() || now < point.restoreDeadline)
        return;
    // Taken out first: a write that changes nothing would leave it pending for ever.
    const ComValue value = std::exchange(point.restoreValue, {});
    wrintf("Restoring value %s to %s", point.name.c_str(), ComValue_ToString(value));
    wrintf("VirtualPoint_SetValue: %i", VirtualPoint_SetValue(point, value));
}

void PushWhenDue(VirtualPoint& point, MonotonicMs now)
{
    if (!point.transmitPending || now - point.lastTransfer < kPushIntervalMs)
        return;
    for (const std::string& target : point.connections) {
        if (!target.empty())
            VirtualDevice_TransmitPoint(*point.device, point, target);
    }
    point.lastTransfer = now;
    point.transmitPending = false;
}

void PullWhenDue(VirtualPoint& point, MonotonicMs now)
{
    if (now - point.lastTransfer < kPullIntervalMs)
        return;
    ComValue pulled;
    for (const std::string& target : point.connections) {
        if (!target.empty() && VirtualDevice_ReceivePoint(*point.device, target, pulled) == 0 &&
            pulled.type == point.value.type)
            point.received = pulled;
    }
    point.lastTransfer = now;
}

} // namespace

Json VirtualPoint_Describe(std::string_view name, Direction direction, ComValue_Type type)
{
    return jansson_object({{"name", name}, {"direction", direction}, {"type", type}});
}

int VirtualPoint_Initialize(VirtualPoint& point, VirtualDevice& device, const jansson_t* description)
{
    point.device = &device;
    point.name = JSON_getString(description, "name", "No name!");
    point.direction = static_cast<Direction>(ReadChoice(description, "direction", 2));

    const auto type = static_cast<ComValue_Type>(ReadChoice(description, "type", kComValueTypeCount));
    if (ComValue_ParseJSON(description, "value", point.value) < 0 || point.value.type != type)
        point.value = ComValue::Of(type);
    point.received = point.value;
    return 0;
}

int VirtualPoint_InitializePtr(VirtualDevice& device, const jansson_t* description, Owned<VirtualPoint>& out)
{
    return InitializePtr<VirtualPoint_Initialize>(out, device, description);
}

void VirtualPoint_Dispose(VirtualPoint& point)
{
    point.ReleaseWatchers();
    point.name = {};
    point.connections = {};
    point.connected = false;
}

void VirtualPoint_DisposePtr(Owned<VirtualPoint>& point)
{
    DisposePtr<VirtualPoint_Dispose>(point);
}

Json VirtualPoint_GetData(const VirtualPoint& point)
{
    Json targets = jansson_array();
    for (const std::string& target : point.connections) {
        if (!target.empty())
            Json_Append(targets, target);
    }
    Json data = VirtualPoint_Describe(point.name, point.direction, point.value.type);
    Json_Set(data, "value", ComValue_ToString(point.value));
    Json_Set(data, "connections", targets);
    return data;
}

int VirtualPoint_SetValue(VirtualPoint& point, const ComValue& value)
{
    if (ComValue_Compare(point.value, value) == 0)
        return 1;
    if (value.type != point.value.type)
        return -1;
    point.value = value;
    point.restoreValue = {};
    point.transmitPending = true;
    return 0;
}

int VirtualPoint_SetTimedValue(VirtualPoint& point, const ComValue& value, const ComValue& restoreValue,
                               uint64_t durationMs)
{
    if (point.value != value && restoreValue.type != point.value.type)
        return -1;
    if (const int result = VirtualPoint_SetValue(point, value))
        return result;
    point.restoreValue = restoreValue;
    point.restoreDeadline = SystemMonotonicMS() + durationMs;
    return 0;
}

int VirtualPoint_GetValue(VirtualPoint& point, ComValue* out)
{
    const bool isNew = point.value != point.received;
    if (isNew)
        point.value = point.received;
    if (out)
        *out = point.value;
    return isNew ? 0 : 1;
}

int VirtualPoint_ReceivedValue(VirtualPoint& point, const ComValue& value)
{
    if (point.direction == Direction::Receive && point.connected)
        return 2;
    if (point.received == value)
        return 1;
    if (value.type != point.value.type)
        return -1;
    point.received = value;
    return 0;
}

bool VirtualPoint_IsConnected(const VirtualPoint& point, std::string_view target)
{
    return target.empty() ? point.connected : std::ranges::find(point.connections, target) != point.connections.end();
}

int VirtualPoint_Connect(VirtualPoint& point, std::string_view target)
{
    wrintf("VirtualPoint_Connect: %s.%s > %.*s", point.device->id.text, point.name.c_str(), PRINTF_VIEW(target));
    if (target.empty())
        return -1;
    if (VirtualPoint_IsConnected(point, target))
        return 1;
    const auto slot = std::ranges::find_if(point.connections, &std::string::empty);
    if (slot == point.connections.end())
        return -1;

    *slot = target;
    point.connected = true;
    point.device->savePending = true;
    return 0;
}

int VirtualPoint_Disconnect(VirtualPoint& point, std::string_view target)
{
    const auto slot = std::ranges::find(point.connections, target);
    if (target.empty() || slot == point.connections.end())
        return 1;

    slot->clear();
    point.connected = !std::ranges::all_of(point.connections, &std::string::empty);
    point.device->savePending = true;
    return 0;
}

void VirtualPoint_Work(VirtualPoint& point, MonotonicMs now)
{
    RestoreWhenDue(point, now);
    if (point.lastTransfer == 0)
        point.lastTransfer = now;

    if (point.direction == Direction::Transmit)
        PushWhenDue(point, now);
    else
        PullWhenDue(point, now);
}
