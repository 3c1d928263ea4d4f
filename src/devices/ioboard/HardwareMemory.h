#pragma once

#include "Libs/Bytes.h"
#include "Libs/Callback.h"
#include "Libs/WAllocator.h"

/// A byte-addressed store, such as an EEPROM or its image, seen as an array of checked 64-byte blocks:
///
///     0  "OC"     2  flags     3  payload     62  CRC of all that precedes it, big-endian
///
/// Every block passes through one buffer, so a payload is valid only until the next call on the record.
struct HardwareMemory {
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kPayloadSize = 59;

    /// Both take a byte address, and return 0 when exactly that many bytes were moved.
    using Read = Callback<int(uint32_t, MutableBytes)>;
    using Write = Callback<int(uint32_t, Bytes)>;

    struct Header {
        uint16_t marker = 0;
        uint8_t flags = 0;
    };

    uint32_t size = 0; ///< In bytes.
    Read m_Read;
    Write m_Write;
    uint32_t blockCount = 0;
    std::array<uint8_t, kBlockSize> buffer{};
    Header header; ///< The last one read.
};

/// Does not touch the store. Returns 0.
int HardwareMemory_Initialize(HardwareMemory& memory, uint32_t size, HardwareMemory::Read read,
                              HardwareMemory::Write write);

/// Returns 0; -1 without memory.
[[nodiscard]] int HardwareMemory_InitializePtr(uint32_t size, HardwareMemory::Read read, HardwareMemory::Write write,
                                               Owned<HardwareMemory>& out);

void HardwareMemory_Dispose(HardwareMemory& memory);
void HardwareMemory_DisposePtr(Owned<HardwareMemory>& memory);

/// Reads and checks a block. `payload`, when given, may be changed in place and written back.
/// Returns 0, or the first of these that applies: -6 no such block; -1 the store fails; -3 wrong CRC; -5 wrong marker;
/// -4 not formatted; -8 marked bad; -7 not in use.
[[nodiscard]] int HardwareMemory_ReadBlock(HardwareMemory& memory, uint32_t block, MutableBytes* payload);

/// A zeroed payload, to be filled for `HardwareMemory_WriteBlock`.
MutableBytes HardwareMemory_GetWriteBuffer(HardwareMemory& memory);

/// Writes the buffer as a block in use and reads it back. Returns 0; -2 when the store fails or has no such block; -10
/// when the block does not read back.
[[nodiscard]] int HardwareMemory_WriteBlock(HardwareMemory& memory, uint32_t block);

/// Makes the block free and wipes its payload. Returns 0; -2 as `HardwareMemory_WriteBlock`.
[[nodiscard]] int HardwareMemory_ClearBlock(HardwareMemory& memory, uint32_t block);

/// Clears every block that can be written.
void HardwareMemory_Format(HardwareMemory& memory);

/// Reads the marker and the flags alone, unchecked. Null, with `errno` -1, when the store fails.
const HardwareMemory::Header* HardwareMemory_ReadBlockHeader(HardwareMemory& memory, uint32_t block);

/// The first block from `start` on, wrapping around, that is neither in use nor bad; 0 when there is none. Block 0
/// itself is never offered.
[[nodiscard]] uint32_t HardwareMemory_GetFreeBlock(HardwareMemory& memory, uint32_t start);

/// Block 0 counts too.
uint32_t HardwareMemory_CountFreeBlocks(HardwareMemory& memory);
