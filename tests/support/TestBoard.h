#pragma once

#include "devices/ioboard/HardwareQmod.h"
#include "support/Support.h"

/// What `g_Hardware` stands on, with a link that nothing works. The test plays the board.
struct TestBoard {
    FileEEPROM image;
    HardwareMemory memory;
    HWFS fs;
    wComLink link;

    TestBoard()
    {
        EXPECT_EQ(FileEEPROM_Initialize(image, "hardware.dat"), 1);
        HardwareMemory_Initialize(memory, 0x8000, Bind<_FileEEPROM_Read>(image), Bind<_FileEEPROM_Write>(image));
        Start();
    }

    ~TestBoard() { Hardware_DisposeGlobal(); }

    /// Makes `g_Hardware` anew from the image.
    void Start(HardwareRole role = HardwareRole::Master)
    {
        Hardware_DisposeGlobal();
        ASSERT_EQ(HWFS_Initialize(fs, memory), 0);
        ASSERT_EQ(Hardware_InitializeGlobal(role, link, fs), 0);
    }
};

/// Gives `g_Hardware` one more peripheral, which is saved and in step with the board.
inline Peripheral& AddPeripheral(PeripheralType type, uint8_t channel, PeripheralSide side, std::string_view name = "")
{
    const uint16_t index = g_Hardware->settings.peripheralCount++;
    EXPECT_EQ(Hardware_Save(*g_Hardware, "Test", false), 0);
    EXPECT_EQ(Hardware_ConfigurePeripherals(*g_Hardware), 0);

    Peripheral& peripheral = *Hardware_GetPeripheral(*g_Hardware, index);
    EXPECT_EQ(Peripheral_Setup(peripheral, channel, type, side, name), 0);
    peripheral.syncState = PeripheralSyncState::InSync;
    return peripheral;
}
