#include "devices/ioboard/HardwareQmod.h"

#include "Libs/Log.h"
#include "wcom/Lines.h"

Owned<HardwareQmod> g_HardwareQmod;

namespace {

constexpr const char* kPort = "/dev/ttyUSB4";
constexpr uint32_t kBaudRate = 115200;
constexpr const char* kImagePath = "hardware.dat";
constexpr uint32_t kImageSize = 0x8000;

void LogFailure(const char* step, int result)
{
    if (result < 0)
        wrintf("HardwareQmod_Start: %s: %i\r\n", step, result);
}

} // namespace

int HardwareQmod_Initialize()
{
    return Qmod_Initialize(g_HardwareQmod, {kHardwareAppID, "Hardware", "5807222"},
                           {.start = Bind<HardwareQmod_Start>(), .stop = Bind<HardwareQmod_Stop>()});
}

int HardwareQmod_Start()
{
    if (!g_HardwareQmod)
        return -1;
    puts("HardwareQmod_Start();\r");
    HardwareQmod& module = *g_HardwareQmod;

    LogFailure("Serial_Initialize", Serial_Initialize(module.serial, kPort, kBaudRate, 'n', 8, 1));
    wComLink_Initialize(module.link, CarrierLine_GetChannel(CarrierLine_FromSerial(module.serial)));

    LogFailure("FileEEPROM_Initialize", FileEEPROM_Initialize(module.image, kImagePath));
    HardwareMemory_Initialize(module.memory, kImageSize, Bind<_FileEEPROM_Read>(module.image),
                              Bind<_FileEEPROM_Write>(module.image));
    LogFailure("HWFS_Initialize", HWFS_Initialize(module.fs, module.memory));

    LogFailure("Hardware_InitializeGlobal", Hardware_InitializeGlobal(HardwareRole::Master, module.link, module.fs));
    LogFailure("HardwareMaster_Initialize", HardwareMaster_Initialize(module.master, g_Hardware.get()));
    return 0; // A start that failed would be tried again on every rotation.
}

int HardwareQmod_Stop()
{
    if (!g_HardwareQmod)
        return -1;
    puts("HardwareQmod_Stop();\r");
    Hardware_DisposeGlobal();
    HardwareMaster_Dispose(g_HardwareQmod->master);
    Serial_Dispose(g_HardwareQmod->serial);
    FileEEPROM_Dispose(g_HardwareQmod->image);
    return 0;
}

void HardwareQmod_Dispose()
{
    HardwareQmod_Stop();
    g_HardwareQmod.reset();
}

int _FileEEPROM_Read(FileEEPROM& image, uint32_t address, MutableBytes buffer)
{
    return std::cmp_equal(FileEEPROM_Read(image, address, buffer), buffer.size()) ? 0 : -1;
}

int _FileEEPROM_Write(FileEEPROM& image, uint32_t address, Bytes bytes)
{
    return std::cmp_equal(FileEEPROM_Write(image, address, bytes), bytes.size()) ? 0 : -1;
}
