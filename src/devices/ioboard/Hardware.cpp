#include "devices/ioboard/Hardware.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "devices/ioboard/HWFSFile.h"
#include "devices/ioboard/ZorvexBootloaderClient.h"
#include "network/OutsideServices.h"
#include "wcom/wComLink.h"

Owned<Hardware> g_Hardware;

namespace {

constexpr const char* kSettingsFile = "device";
constexpr const char* kFirmwareFolder = "HW";

using SettingsRoom = std::array<uint8_t, HardwareSettings::kRecordSize>;

int BuildStack(Hardware& hardware, wComLink& link)
{
    const wComFuncOut handlers{Bind<Hardware_NextMessage>(hardware), Bind<Hardware_MessageReceived>(hardware)};

    hardware.link = &link;
    wComNetwork_Initialize(hardware.network);
    wComTransport_Initialize(hardware.transport);
    wComNetwork_Attach(hardware.network, link);
    wComTransport_Attach(hardware.transport, hardware.network);
    hardware.transport.m_FuncOut = handlers;

    wComDevice_Initialize(hardware.device, hardware.transport);
    if (wComDevice_CreateSession(hardware.device, {}, {}, {}, {}, &hardware.session) != 0)
        return -1;
    hardware.session->m_FuncOut = handlers;
    return 0;
}

int FollowStableRelease(Hardware& hardware)
{
    HardwareSettings settings = hardware.settings;
    settings.fwTarget = kFirmwareTargetNewest;
    settings.fwRelease = kFirmwareStable;
    Hardware_AdoptSettings(hardware, settings);
    return Hardware_Save(hardware, "Hardware_Initialize", true);
}

void StartUpdater(Hardware& hardware)
{
    // An image carries no signature, so verified HTTPS is all that vouches for it.
    const std::string baseURL = Format("https://%s/OrvaController/firmware2", g_OutsideServices.download.c_str());
    std::ignore = ZorvexBootloaderClient_Initialize(kFirmwareFolder, baseURL, {}, hardware.info, hardware.updater);
}

int AddPeripheral(Hardware& hardware, uint16_t index)
{
    Owned<Peripheral> peripheral;
    if (const int result = Peripheral_InitializePtr(hardware, index, peripheral); result < 0) {
        wrintf("Hardware: Hardware_ConfigurePeripherals: Failed to initialize peripheral: %i\r\n", result);
        return -1;
    }
    if (Hardware_RegisterPeripheral(hardware, std::move(peripheral)) != 0) {
        wrintf("Hardware: Hardware_ConfigurePeripherals: Failed to register peripheral\r\n");
        return -2;
    }
    return 0;
}

int FitListToCount(Hardware& hardware)
{
    const uint16_t count = hardware.settings.peripheralCount;
    for (const Peripheral& peripheral : hardware.peripherals) {
        if (peripheral.index >= count)
            Hardware_UnregisterPeripheral(hardware, &peripheral);
    }
    while (hardware.peripherals.m_Count < count) {
        if (const int result = AddPeripheral(hardware, static_cast<uint16_t>(hardware.peripherals.m_Count)))
            return result;
    }
    return 0;
}

int FitCountToList(Hardware& hardware)
{
    if (hardware.settings.peripheralCount == hardware.peripherals.m_Count)
        return 0;
    hardware.settings.peripheralCount = static_cast<uint16_t>(hardware.peripherals.m_Count);
    if (const int result = Hardware_Save(hardware, "Hardware_ConfigurePeripherals", true)) {
        wrintf("Hardware: Hardware_ConfigurePeripherals: Failed to save: %i\r\n", result);
        return -1;
    }
    return 0;
}

int ReadSettings(HWFS& fs, HardwareSettings& out)
{
    const HWFSFile file(fs, kSettingsFile, "r");
    if (!file) {
        wrintf("Hardware: %s > %s\r\n", kSettingsFile, HWFS_ErrorText());
        return -1;
    }

    SettingsRoom room;
    Buffer record;
    Buffer_Set(record, room);
    const int size = HWFS_Read(fs, file.slot, record.Room());
    if (size < 0) {
        wrintf("Hardware: READ: %s\r\n", HWFS_ErrorText());
        return -2;
    }
    if (size != HardwareSettings::kRecordSize || Buffer_ForwardWrite(record, size) != 0) {
        wrintf("Hardware: READ: %i\r\n", size);
        return -2;
    }
    if (const int result = Hardware_ReadBuffer(record, out)) {
        wrintf("Hardware: ReadBuffer: %i\r\n", result);
        return -3;
    }
    return 0;
}

} // namespace

Hardware::Hardware() = default;

Hardware::~Hardware()
{
    Hardware_Dispose(*this);
}

int Hardware_InitializeGlobal(HardwareRole role, wComLink& link, HWFS& fs)
{
    if (g_Hardware)
        return 1;
    if (const int result = Hardware_InitializePtr(role, link, fs, g_Hardware)) {
        wrintf("Hardware_InitializePtr: %i\r\n", result);
        return -1;
    }
    return 0;
}

int Hardware_InitializePtr(HardwareRole role, wComLink& link, HWFS& fs, Owned<Hardware>& out)
{
    Owned<Hardware> hardware = MakeOwned<Hardware>();
    if (!hardware)
        return -1;
    if (const int result = Hardware_Initialize(*hardware, role, link, fs)) {
        wrintf("Hardware: Hardware_Initialize: %i\r\n", result);
        return -2;
    }
    out = std::move(hardware);
    return 0;
}

int Hardware_Initialize(Hardware& hardware, HardwareRole role, wComLink& link, HWFS& fs)
{
    hardware.role = role;
    hardware.fs = &fs;
    wrintf("Hardware: Hardware_Initialize > %s\r\n", hardware.IsMaster() ? "Master" : "Slave");
    if (BuildStack(hardware, link) != 0)
        return -2;

    std::ignore = HWFS_MakeDir(fs, "/PIO");
    if (Hardware_Load(hardware) != 0 && FollowStableRelease(hardware) != 0)
        return -1;
    // No site is to stay on a developer's builds by oversight.
    if (hardware.IsMaster() && hardware.settings.fwRelease == FirmwareRelease{"develop"})
        FollowStableRelease(hardware);

    StartUpdater(hardware);
    return 0;
}

void Hardware_Dispose(Hardware& hardware)
{
    ZorvexBootloaderClient_Dispose(hardware.updater);
    while (Owned<Peripheral> peripheral = LinkedList_RemoveFirst(hardware.peripherals))
        Peripheral_DisposePtr(peripheral);

    wComSession_Close(hardware.session, &hardware);
    wComDevice_Cleanup(hardware.device);
    if (wComLink* link = std::exchange(hardware.link, nullptr)) {
        link->m_FuncOut = {};
        wComTransport_Dispose(hardware.transport);
        wComNetwork_Dispose(hardware.network);
    }
    hardware.ReleaseWatchers();
}

void Hardware_DisposePtr(Owned<Hardware>& hardware)
{
    DisposePtr<Hardware_Dispose>(hardware);
}

void Hardware_DisposeGlobal()
{
    Hardware_DisposePtr(g_Hardware);
}

int Hardware_Save(Hardware& hardware, const char* label, bool stamp)
{
    wrintf("Hardware: Hardware_Save(%s)\r\n", label);
    if (stamp)
        hardware.settings.saveTime = SystemTimeMS();

    SettingsRoom room;
    Buffer record;
    Buffer_Set(record, room);
    if (const int result = Hardware_WriteBuffer(hardware.settings, record)) {
        wrintf("Hardware: Hardware_WriteBuffer: %i\r\n", result);
        return -3;
    }

    const HWFSFile file(*hardware.fs, kSettingsFile, "w");
    if (!file) {
        wrintf("Hardware: %s > %s\r\n", kSettingsFile, HWFS_ErrorText());
        return -2;
    }
    if (HWFS_Write(file.fs, file.slot, record.Data()) != 0) {
        wrintf("Hardware: HWFS_Write: %s\r\n", HWFS_ErrorText());
        return -3;
    }
    return 0;
}

int Hardware_Load(Hardware& hardware)
{
    HardwareSettings settings;
    if (const int result = ReadSettings(*hardware.fs, settings))
        return result;
    Hardware_AdoptSettings(hardware, settings);
    if (hardware.IsMaster())
        Hardware_ConfigurePeripherals(hardware);
    return 0;
}

void Hardware_AdoptSettings(Hardware& hardware, const HardwareSettings& settings)
{
    hardware.settings = settings;
    hardware.info.fwTarget = settings.fwTarget;
    hardware.info.fwRelease = settings.fwRelease;
}

int Hardware_ConfigurePeripherals(Hardware& hardware)
{
    return hardware.IsMaster() ? FitListToCount(hardware) : FitCountToList(hardware);
}

int Hardware_RegisterPeripheral(Hardware& hardware, Owned<Peripheral> peripheral)
{
    if (Hardware_GetPeripheral(hardware, peripheral->index))
        return 1;
    return LinkedList_AddLast(hardware.peripherals, std::move(peripheral));
}

int Hardware_UnregisterPeripheral(Hardware& hardware, const Peripheral* peripheral)
{
    Owned<Peripheral> removed = LinkedList_Remove(hardware.peripherals, peripheral);
    if (!removed)
        return 1;
    Peripheral_DisposePtr(removed);
    return 0;
}

Peripheral* Hardware_GetPeripheral(const Hardware& hardware, uint16_t index)
{
    return LinkedList_Find(hardware.peripherals, [&](const Peripheral& each) { return each.index == index; });
}

Peripheral* Hardware_SearchPeripheral(const Hardware& hardware, PeripheralType type, uint8_t channel,
                                      PeripheralSide side)
{
    return LinkedList_Find(hardware.peripherals, [&](const Peripheral& each) {
        return each.description.type == type && each.description.channel == channel && each.description.side == side;
    });
}

Peripheral* Hardware_SearchPeripheralByName(const Hardware& hardware, std::string_view name)
{
    return LinkedList_Find(hardware.peripherals,
                           [&](const Peripheral& each) { return each.description.name.data() == name; });
}
