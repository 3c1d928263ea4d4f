#pragma once

#include "Libs/Buffer.h"
#include "Libs/Clock.h"
#include "devices/ioboard/ZorvexBootloader_HWInfo.h"

/// The settings of the board as a whole. The controller and the board each keep a copy, and the one saved later wins.
/// As a record, in the file "device" and in "Device" messages:
///
///     version 4 | save time (8) | peripheral count (2) | firmware target (4) | firmware release (17, NUL-padded)
struct HardwareSettings {
    static constexpr size_t kRecordSize = 32;

    EpochMs saveTime = 0;
    uint16_t peripheralCount = 0;
    uint32_t fwTarget = kFirmwareTargetNewest;
    FirmwareRelease fwRelease{};
};

// Both log the settings.

/// Returns 0; -1 without room.
[[nodiscard]] int Hardware_WriteBuffer(const HardwareSettings& settings, Buffer& buffer);

/// `out` is written only on success. Returns 0; -1 when nothing is left; -2 for an unknown version; -3 to -6 for the
/// field that is missing.
[[nodiscard]] int Hardware_ReadBuffer(Buffer& buffer, HardwareSettings& out);
