#include "devices/ioboard/Peripheral.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "devices/ioboard/HWFSFile.h"
#include "devices/ioboard/Hardware.h"
#include "devices/ioboard/PeripheralFunctions.h"

namespace {

constexpr uint8_t kRecordVersion = 2;
constexpr size_t kMaxDescriptionSize = 46;
constexpr size_t kMaxRecordSize = kMaxDescriptionSize + DigitalInputModule::kFileSize;

std::string PathOf(const Peripheral& peripheral)
{
    return Format("/PIO/%u.pio", peripheral.index);
}

int FailToOpen(const std::string& path)
{
    wrintf("Hardware.Peripheral: PIO: %s > %s\r\n", path.c_str(), HWFS_ErrorText());
    return -1;
}

void SetName(PeripheralDescription& description, std::string_view name)
{
    description.name = {};
    name.copy(description.name.data(), PeripheralDescription::kMaxNameLength);
}

void DisposeData(Peripheral& peripheral)
{
    if (const auto dispose = Peripheral_Functions_Dispose[peripheral.description.type])
        dispose(peripheral.data);
}

} // namespace

int Peripheral_Initialize(Peripheral& peripheral, Hardware& hardware, uint16_t index)
{
    peripheral.hardware = &hardware;
    peripheral.index = index;
    peripheral.syncState = hardware.IsMaster() ? PeripheralSyncState::MustSend : PeripheralSyncState::InSync;
    if (Peripheral_Load(peripheral) == 0)
        return 0;
    return Peripheral_Save(peripheral) == 0 ? 1 : -3;
}

int Peripheral_InitializePtr(Hardware& hardware, uint16_t index, Owned<Peripheral>& out)
{
    const int result = InitializePtr<Peripheral_Initialize>(out, hardware, index);
    if (result >= -1)
        return result;
    wrintf("Hardware: PIO Init: %i\r\n", result);
    return -2;
}

void Peripheral_Dispose(Peripheral& peripheral)
{
    if (peripheral.hardware)
        wComTransport_AbandonMessages(peripheral.hardware->transport, &peripheral);
    DisposeData(peripheral);
    peripheral.ReleaseWatchers();
}

void Peripheral_DisposePtr(Owned<Peripheral>& peripheral)
{
    DisposePtr<Peripheral_Dispose>(peripheral);
}

int Peripheral_Setup(Peripheral& peripheral, uint8_t channel, PeripheralType type, PeripheralSide side,
                     std::optional<std::string_view> name)
{
    if (!PeripheralType_IsValid(type))
        return -1;
    DisposeData(peripheral);
    if (Peripheral_SetupType(peripheral, type, nullptr) != 0)
        return -1;

    PeripheralDescription& description = peripheral.description;
    description.type = type;
    description.channel = channel;
    description.side = side;
    if (name)
        SetName(description, *name);
    return Peripheral_Commit(peripheral) == 0 ? 0 : -2;
}

int Peripheral_Commit(Peripheral& peripheral)
{
    // The clock may be behind, as it is after a start. The change must still be later than what it replaces: the board
    // would undo it, its author would make it again, and the two would wear out the flash between them.
    EpochMs& saveTime = peripheral.description.saveTime;
    saveTime = std::max(SystemTimeMS(), saveTime + 1);
    peripheral.syncState = PeripheralSyncState::MustSend;
    return Peripheral_Save(peripheral);
}

int Peripheral_SetValue(Peripheral& peripheral, const ComValue& value)
{
    if (value == peripheral.wanted)
        return 1;
    peripheral.wanted = value;
    peripheral.nextSend = 0;
    return 0;
}

int Peripheral_GetValue(Peripheral& peripheral, ComValue_Type type, ComValue* out, bool consume)
{
    if (peripheral.reported.type != type)
        return -1;
    if (out)
        *out = peripheral.reported;
    if (consume)
        ComValue_Clear(peripheral.reported);
    return 0;
}

int Peripheral_TakeOwnership(Peripheral& peripheral, const void* owner)
{
    if (peripheral.owner)
        return peripheral.owner == owner ? 1 : -1;
    peripheral.owner = owner;
    return 0;
}

int Peripheral_ReleaseOwnership(Peripheral& peripheral, const void* owner)
{
    if (peripheral.owner != owner)
        return -1;
    peripheral.owner = nullptr;
    return 0;
}

int Peripheral_BuildBuffer(const Peripheral& peripheral, Buffer& buffer)
{
    const PeripheralDescription& description = peripheral.description;
    if (Buffer_AddUInt8(buffer, kRecordVersion) || Buffer_AddUInt64(buffer, description.saveTime) ||
        Buffer_Add<PeripheralType>(buffer, description.type) || Buffer_AddUInt8(buffer, description.channel) ||
        Buffer_Add<PeripheralSide>(buffer, description.side) || Buffer_AddUInt8(buffer, description.spare) ||
        Buffer_AddString(buffer, description.name.data()))
        return -1;

    const auto write = Peripheral_Functions_Write[description.type];
    if (const int result = write ? write(peripheral.data, buffer) : 0) {
        wrintf("Hardware: Peripheral_Functions_Write: %i\r\n", result);
        return -1;
    }
    return 0;
}

int Peripheral_ReadBuffer(Buffer& buffer, PeripheralDescription& out)
{
    uint8_t version = 0;
    std::string_view name;
    if (Buffer_Read(buffer, version) != 0)
        return -1;
    if (version != kRecordVersion)
        return -2;
    if (Buffer_Read(buffer, out.saveTime) != 0)
        return -3;
    if (Buffer_Read(buffer, out.type) != 0)
        return -4;
    if (Buffer_Read(buffer, out.channel) != 0)
        return -5;
    if (Buffer_Read(buffer, out.side) != 0)
        return -6;
    if (Buffer_Read(buffer, out.spare) != 0)
        return -7;
    if (Buffer_ReadString(buffer, name) != 0)
        return -8;
    SetName(out, name);
    return 0;
}

int Peripheral_SetupType(Peripheral& peripheral, PeripheralType type, Buffer* buffer)
{
    if (type != peripheral.description.type) {
        DisposeData(peripheral);
        peripheral.owner = nullptr;
    }
    const auto init = Peripheral_Functions_Init[type];
    if (!init)
        return 0;

    if (const int result = std::holds_alternative<std::monostate>(peripheral.data) ? init(peripheral.data) : 0) {
        wrintf("Hardware: Peripheral_Functions_Init: %i\r\n", result);
        return -1;
    }
    if (const int result = buffer ? Peripheral_Functions_Read[type](peripheral.data, *buffer) : 0) {
        wrintf("Hardware: Peripheral_Functions_Read: %i\r\n", result);
        return -2;
    }
    return 0;
}

void Peripheral_Adopt(Peripheral& peripheral, const PeripheralDescription& description, Buffer& rest)
{
    Peripheral_SetupType(peripheral, description.type, &rest);
    peripheral.description = description;
}

int Peripheral_Save(const Peripheral& peripheral)
{
    std::array<uint8_t, kMaxRecordSize> room;
    Buffer record;
    const size_t dataSize = Peripheral_Function_FileSize[peripheral.description.type];
    Buffer_Set(record, std::span(room).first(kMaxDescriptionSize + dataSize));
    if (const int result = Peripheral_BuildBuffer(peripheral, record)) {
        wrintf("PHardware: IO-BuildBuffer: %i\r\n", result);
        return -2;
    }

    const std::string path = PathOf(peripheral);
    const HWFSFile file(*peripheral.hardware->fs, path, "w");
    if (!file)
        return FailToOpen(path);
    if (HWFS_Write(file.fs, file.slot, record.Data()) != 0) {
        printf("PIO-WRITE: %s\r\n", HWFS_ErrorText());
        return -1;
    }
    wrintf("Hardware.Peripheral: PIO-SAVE: %s\r\n", peripheral.description.name.data());
    return 0;
}

int Peripheral_Load(Peripheral& peripheral)
{
    const std::string path = PathOf(peripheral);
    const HWFSFile file(*peripheral.hardware->fs, path, "r");
    if (!file)
        return FailToOpen(path);

    std::array<uint8_t, kMaxRecordSize> room;
    Buffer record;
    Buffer_Set(record, room);
    const int size = HWFS_Read(file.fs, file.slot, record.Room());
    if (size < 0 || Buffer_ForwardWrite(record, size) != 0) {
        printf("Hardware: PIO-READ: %s\r\n", HWFS_ErrorText());
        return -2;
    }

    PeripheralDescription description;
    if (const int result = Peripheral_ReadBuffer(record, description)) {
        wrintf("PHardware: IO-Peripheral_Read_Buffer: %i\r\n", result);
        return -3;
    }
    if (!PeripheralType_IsValid(description.type)) {
        wrintf("Hardware.Peripheral: PIO: %s > Invalid type: %u\r\n", path.c_str(), ToUnderlying(description.type));
        return -4;
    }
    Peripheral_Adopt(peripheral, description, record);
    return 0;
}
