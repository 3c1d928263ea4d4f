#include "devices/ioboard/HardwareSettings.h"

#include "Libs/Log.h"

namespace {

constexpr uint8_t kVersion = 4;

void LogFields(const HardwareSettings& settings)
{
    wrintf("Version: %u\r\n", kVersion);
    wrintf("SaveTime: %llu\r\n", static_cast<unsigned long long>(settings.saveTime));
    wrintf("Peripherals: %u\r\n", settings.peripheralCount);
    wrintf("FW Target: %u\r\n", settings.fwTarget);
    wrintf("FW Release: %s\r\n", settings.fwRelease.data());
}

} // namespace

int Hardware_WriteBuffer(const HardwareSettings& settings, Buffer& buffer)
{
    wrintf("WRITE HARDWARE SETTINGS\r\n");
    if (Buffer_AddUInt8(buffer, kVersion) || Buffer_AddUInt64(buffer, settings.saveTime) ||
        Buffer_AddUInt16(buffer, settings.peripheralCount) || Buffer_AddUInt32(buffer, settings.fwTarget) ||
        Buffer_AddBuffer(buffer, AsBytes({settings.fwRelease.data(), settings.fwRelease.size()})))
        return -1;
    LogFields(settings);
    wrintf("END WRITE HARDWARE SETTINGS\r\n");
    return 0;
}

int Hardware_ReadBuffer(Buffer& buffer, HardwareSettings& out)
{
    wrintf("READ HARDWARE SETTINGS\r\n");
    uint8_t version = 0;
    HardwareSettings settings;
    if (Buffer_Read(buffer, version) != 0)
        return -1;
    if (version != kVersion)
        return -2;
    if (Buffer_Read(buffer, settings.saveTime) != 0)
        return -3;
    if (Buffer_Read(buffer, settings.peripheralCount) != 0)
        return -4;
    if (Buffer_Read(buffer, settings.fwTarget) != 0)
        return -5;
    const std::optional<Bytes> release = Buffer_Take(buffer, settings.fwRelease.size());
    if (!release)
        return -6;
    AsTextUpToNul(*release).copy(settings.fwRelease.data(), settings.fwRelease.size() - 1);

    LogFields(settings);
    wrintf("END READ HARDWARE SETTINGS\r\n");
    out = settings;
    return 0;
}
