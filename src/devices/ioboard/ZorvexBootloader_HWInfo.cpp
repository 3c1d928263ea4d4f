#include "devices/ioboard/ZorvexBootloader_HWInfo.h"

#include <cstdio>
#include <tuple>

namespace {

using Mode = ZorvexBootloader_HWInfo::Mode;

constexpr uint8_t kHeartbeatVersion = 1;

/// A text ends with its NUL, with the message, or when it has filled its field.
template <size_t Size>
void ReadField(Buffer& body, std::array<char, Size>& out)
{
    if (body.m_BytesLeft == 0)
        return;
    out = {};
    if (Buffer_ReadStringBuffer(body, out) != 0)
        std::ignore = Buffer_ForwardRead(body, 1);
}

void ReadField(Buffer& body, auto& number)
{
    std::ignore = Buffer_Read(body, number);
}

void ReadFields(Buffer& body, auto&... fields)
{
    (ReadField(body, fields), ...);
}

bool IsPlainName(std::string_view name)
{
    const auto isSpecial = [](unsigned char c) { return c < ' ' || c == 0x7F || c == '/' || c == '?' || c == '#'; };
    return name != "." && name != ".." && std::ranges::none_of(name, isSpecial);
}

} // namespace

int ZorvexBootloader_HWInfo_Read(ZorvexBootloader_HWInfo& info, Buffer& heartbeat)
{
    uint8_t version = 0;
    if (Buffer_ReadUInt8(heartbeat, version) != 0 || version != kHeartbeatVersion)
        return -1;

    ReadFields(heartbeat, info.mode, info.modelID, info.modelName, info.hwVersion, info.hwBeta, info.fwVersion);
    if (info.mode > Mode::Last)
        info.mode = Mode::Unknown;
    if (info.mode == Mode::Firmware)
        ReadFields(heartbeat, info.fwTarget, info.fwRelease);
    else
        info.fwRelease = kFirmwareStable;
    return 0;
}

bool ZorvexBootloader_HWInfo_HasPlainNames(const ZorvexBootloader_HWInfo& info)
{
    return IsPlainName(info.modelName.data()) && IsPlainName(info.fwRelease.data());
}

void ZorvexBootloader_HWInfo_Print(const ZorvexBootloader_HWInfo& info)
{
    printf("-----------ZorvexBootloader_HWInfo_HWInfo-----------\r\n");
    printf("mode: %s\r\n", info.mode == Mode::Firmware ? "Firmware" : "Bootloader");
    printf("modelID: %u\r\n", info.modelID);
    printf("modelName: \"%s\"\r\n", info.modelName.data());
    printf("hwVersion: %u\r\n", info.hwVersion);
    printf("hwBeta: %s\r\n", info.hwBeta ? "True" : "False");
    printf("fwVersion: %u\r\n", info.fwVersion);
    printf("fwTarget: %u\r\n", info.fwTarget);
    printf("fwRelease: %s\r\n", info.fwRelease.data());
    printf("---------------------------------------\r\n");
}

void ZorvexBootloader_HWInfo_Clear(ZorvexBootloader_HWInfo& info)
{
    info = {};
}
