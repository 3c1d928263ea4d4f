#include "devices/serial/MicroNetPeripheral.h"

#include "Libs/Log.h"
#include "devices/serial/MicroNetDevice.h"

namespace {

using Direction = VirtualPoint::Direction;

/// Both sides call themselves this.
constexpr MicroNetDevice_Type kSenderKind = MicroNetDevice_Type::Master;
constexpr auto kSenderKindByte = static_cast<uint8_t>(kSenderKind);

int Store(MicroNetPeripheral& peripheral, ComValue& stored, const ComValue& value, const char* caller)
{
    if (stored == value)
        return 1;
    wrintf("%s: %s", caller, ComValue_ToString(value));
    stored = value;
    if (peripheral.device)
        (void)MicroNetDevice_Save(*peripheral.device, false);
    return 0;
}

void PrintReceived(const MicroNetPeripheral& peripheral, const ComValue& hisLocal, const ComValue& hisRemote)
{
    printf("------------------\r\nRX (%s)\r\n", peripheral.id.text);
    printf("His Local: %s\r\n", ComValue_ToString(hisLocal));
    printf("His Remote: %s\r\n", ComValue_ToString(hisRemote));
    printf("My Local: %s\r\n", ComValue_ToString(peripheral.local));
    printf("My Remote: %s\r\n----------------\r\n", ComValue_ToString(peripheral.remote));
}

} // namespace

int MicroNetPeripheral_Initialize(MicroNetPeripheral& peripheral, const char* id)
{
    wrintf("MicroNetPeripheral_Initialize: %s", id);
    if (!uuid_tryParse(peripheral.id, id))
        return -1;
    // A uuid that is no `ComID` still names a peripheral.
    (void)ComID_Parse(peripheral.id.text, peripheral.comID);
    return 0;
}

int MicroNetPeripheral_InitializePtr(const char* id, Owned<MicroNetPeripheral>& out)
{
    return InitializePtrOrPrint<MicroNetPeripheral_Initialize>("MicroNetPeripheral_Initialize", out, id);
}

void MicroNetPeripheral_Dispose(MicroNetPeripheral& /*peripheral*/) {}

void MicroNetPeripheral_DisposePtr(Owned<MicroNetPeripheral>& peripheral)
{
    DisposePtr<MicroNetPeripheral_Dispose>(peripheral);
}

void MicroNetPeripheral_SetDevice(MicroNetPeripheral& peripheral, MicroNetDevice& device)
{
    peripheral.device = &device;
    if (!device.virtualDevice || peripheral.point)
        return;
    const Direction direction = peripheral.comID.Has(ComID::writable) ? Direction::Receive : Direction::Transmit;
    const Json description = VirtualPoint_Describe("Output", direction, ComValue_Type::BOOL);
    if (const int result = VirtualDevice_CreatePoint(*device.virtualDevice, description, &peripheral.point))
        wrintf("VirtualDevice_CreatePoint failed: %i", result);
}

int MicroNetPeripheral_SetLocalValue(MicroNetPeripheral& peripheral, const ComValue& value)
{
    return Store(peripheral, peripheral.local, value, "MicroNetPeripheral_SetLocalValue");
}

int MicroNetPeripheral_SetRemoteValue(MicroNetPeripheral& peripheral, const ComValue& value)
{
    return Store(peripheral, peripheral.remote, value, "MicroNetPeripheral_SetRemoteValue");
}

int MicroNetPeripheral_MessageReceived(MicroNetPeripheral& peripheral, ComMessage& message)
{
    Buffer& body = message.body;
    uint8_t kind = 0;
    ComValue hisLocal;
    ComValue hisRemote;
    if (!MicroNet_ReadVersion(body) || Buffer_ReadUInt8(body, kind) != 0 || kind != kSenderKindByte ||
        Buffer_ReadComValue(body, hisLocal) != 0 || Buffer_ReadComValue(body, hisRemote) != 0)
        return 0;
    PrintReceived(peripheral, hisLocal, hisRemote);

    MicroNetPeripheral_SetRemoteValue(peripheral, hisLocal);
    if (peripheral.local.IsNone() && peripheral.device && peripheral.device->description.kind == kSenderKind) {
        // Without a value of its own yet, the controller leaves the peripheral as it finds it.
        MicroNetPeripheral_SetLocalValue(peripheral, hisLocal);
        peripheral.changed = true;
    } else if (hisRemote != peripheral.local) {
        peripheral.changed = true;
    }
    return 0;
}

bool MicroNetPeripheral_WriteBody(const MicroNetPeripheral& peripheral, Buffer& body)
{
    return Buffer_AddUInt8(body, kMicroNetVersion) == 0 && Buffer_AddBuffer(body, peripheral.id.bytes) == 0 &&
           Buffer_AddUInt8(body, kMicroNetVersion) == 0 && Buffer_AddUInt8(body, kSenderKindByte) == 0 &&
           Buffer_AddComValue(body, peripheral.local) == 0 && Buffer_AddComValue(body, peripheral.remote) == 0;
}

void MicroNetPeripheral_Work(MicroNetPeripheral& peripheral)
{
    if (peripheral.local.IsNone() || peripheral.local != peripheral.remote)
        peripheral.changed = true;

    VirtualPoint* point = peripheral.point;
    if (!point)
        return;
    if (point->direction == Direction::Transmit)
        VirtualPoint_SetValue(*point, peripheral.remote); // It takes only a BOOL.
    else if (VirtualPoint_GetValue(*point, nullptr) == 0 || point->connected)
        MicroNetPeripheral_SetLocalValue(peripheral, point->value);
}

bool MicroNetPeripheral_IsDue(const MicroNetPeripheral& peripheral, MonotonicMs now)
{
    const uint64_t intervalMs =
        peripheral.changed ? MicroNetPeripheral::kMinSendIntervalMs : MicroNetPeripheral::kMaxSendIntervalMs;
    return now - peripheral.lastSend >= intervalMs;
}
