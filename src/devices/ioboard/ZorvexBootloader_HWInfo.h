#pragma once

#include "Libs/Buffer.h"

/// A release channel of the firmware. Always terminated.
using FirmwareRelease = std::array<char, 17>;

inline constexpr FirmwareRelease kFirmwareStable{"stable"};

// Any other firmware target is the version to run.
inline constexpr uint32_t kFirmwareTargetNewest = 0;
inline constexpr uint32_t kFirmwareTargetNoUpdates = 1;

/// What the board is, what it runs, and what it ought to run. The texts come from the board.
struct ZorvexBootloader_HWInfo {
    enum class Mode : uint8_t { Unknown = 0, Bootloader = 1, Firmware = 2, Last = 3 };

    static constexpr size_t kMaxModelNameLength = 32;

    Mode mode = Mode::Unknown;
    uint8_t modelID = 0;
    std::array<char, kMaxModelNameLength + 1> modelName{};
    uint8_t hwVersion = 0;
    bool hwBeta = false;
    uint32_t fwVersion = 0;
    uint32_t fwTarget = kFirmwareTargetNewest;
    FirmwareRelease fwRelease{};
};

/// Reads the body of a heartbeat; fields that it lacks keep their values. Returns 0; -1 for an unknown version.
[[nodiscard]] int ZorvexBootloader_HWInfo_Read(ZorvexBootloader_HWInfo& info, Buffer& heartbeat);

/// Whether the model name and the release can stand in a path and in a URL without changing where those lead.
bool ZorvexBootloader_HWInfo_HasPlainNames(const ZorvexBootloader_HWInfo& info);

void ZorvexBootloader_HWInfo_Print(const ZorvexBootloader_HWInfo& info);
void ZorvexBootloader_HWInfo_Clear(ZorvexBootloader_HWInfo& info);
