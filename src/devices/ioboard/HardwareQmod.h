#pragma once

#include "Libs/FileEEPROM.h"
#include "Libs/Serial.h"
#include "core/apps/Qmod.h"
#include "devices/ioboard/HWFS.h"
#include "devices/ioboard/HardwareMaster.h"
#include "wcom/wComLink.h"

inline constexpr const char* kHardwareAppID = "0efaeefa-135f-487b-aea1-4067078e4d5f";

/// The app "Hardware": all that `g_Hardware` stands on, from the app's start to its stop.
struct HardwareQmod : Qmod {
    Serial serial;
    wComLink link;

    FileEEPROM image; ///< "hardware.dat"
    HardwareMemory memory;
    HWFS fs;

    HardwareMaster master;
};

extern Owned<HardwareQmod> g_HardwareQmod;

/// Registers the app. Returns as `Qmod_Initialize`.
[[nodiscard]] int HardwareQmod_Initialize();

/// A step that fails is logged, and the rest goes on without it. Returns 0; -1 when the app is not registered.
int HardwareQmod_Start();

/// Returns 0; -1 when the app is not registered.
int HardwareQmod_Stop();

void HardwareQmod_Dispose();

// The image as a store for `HardwareMemory`. Both return 0 when all the bytes were moved, else -1.
[[nodiscard]] int _FileEEPROM_Read(FileEEPROM& image, uint32_t address, MutableBytes buffer);
[[nodiscard]] int _FileEEPROM_Write(FileEEPROM& image, uint32_t address, Bytes bytes);
