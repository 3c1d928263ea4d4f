#pragma once

#include "devices/ioboard/HWFS.h"

// How the file system lies in its blocks; for its own use. The payloads, big-endian:
//
//     start block   version 1, "ORVA"
//     table block   three entries: type, u16 parent, u16 start block, 8 bytes of name, u32 size
//     data block    type 3, u16 next block or 0, 56 bytes of the file
//
// Unless it says otherwise a function returns 0, or -1 with an `HWFS_Error`. A slot given here is open.

inline constexpr int kHWFSEntriesPerBlock = 3;
inline constexpr int kHWFSTableBlockCount = HWFS::kEntryCount / kHWFSEntriesPerBlock;

/// A copy, so that it outlasts the next use of the memory's one buffer.
struct HWFSDataBlock {
    uint16_t next = 0;
    std::array<uint8_t, HWFS::kDataPerBlock> data{};
};

constexpr bool HWFS_IsTableIndex(int entry)
{
    return entry >= 0 && entry < HWFS::kEntryCount;
}

[[nodiscard]] int HWFS_ReadStartBlock(HWFS& fs);
[[nodiscard]] int HWFS_WriteStartBlock(HWFS& fs);

/// Table blocks are counted from 0.
[[nodiscard]] int HWFS_ReadTableBlock(HWFS& fs, int tableBlock);
[[nodiscard]] int HWFS_WriteTableBlock(HWFS& fs, int tableBlock);

/// Writes the table block that holds `entry`.
[[nodiscard]] int HWFS_WriteTableIndex(HWFS& fs, int entry);

/// Fills the empty table. A block that cannot be read is written anew, and a lost root is made again.
void HWFS_LoadTableBlocks(HWFS& fs);

/// Makes entry 0 the root directory.
[[nodiscard]] int HWFS_WriteRoot(HWFS& fs);

[[nodiscard]] int HWFS_ReadDataBlock(HWFS& fs, uint16_t block, HWFSDataBlock& out);
[[nodiscard]] int HWFS_WriteDataBlock(HWFS& fs, uint16_t block, const HWFSDataBlock& content);

/// Writes a free block behind `after` as an empty data block. Returns its number; 0 on failure.
[[nodiscard]] uint16_t HWFS_NewDataBlock(HWFS& fs, uint16_t after);

/// Makes `block` lead to `next`, which unless it is 0 becomes an empty data block. Readable data in `block` is kept.
[[nodiscard]] int HWFS_AllocateBlock(HWFS& fs, uint16_t block, uint16_t next);

constexpr uint32_t HWFS_GetBlockIndexByOffset(uint32_t offset)
{
    return offset / HWFS::kDataPerBlock;
}

/// The number of the file's `index`-th block; with `allocate` the chain grows to reach it. Returns 0 on failure.
[[nodiscard]] uint16_t HWFS_GetBlockByIndex(HWFS& fs, int slot, uint32_t index, bool allocate);

/// Leaves the file without blocks. A damaged chain is freed as far as it can be followed, and is no failure.
[[nodiscard]] int HWFS_TruncateFileBlocks(HWFS& fs, int slot);
