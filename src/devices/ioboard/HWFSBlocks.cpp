#include "devices/ioboard/HWFSBlocks.h"

namespace {

using enum HWFS_Error;
using Entry = HWFS::Entry;

constexpr uint8_t kVersion = 1;
constexpr uint32_t kMagic = 0x4F525641; // "ORVA"
constexpr uint8_t kDataBlockType = 3;

constexpr uint16_t kStartBlock = 0;
constexpr uint16_t kFirstTableBlock = 1;
constexpr uint16_t kFirstDataBlock = kFirstTableBlock + kHWFSTableBlockCount;
constexpr uint16_t kNoBlock = 0;

/// Empty when the block cannot be read.
Bytes ReadPayload(HWFS& fs, uint32_t block)
{
    MutableBytes payload;
    return HardwareMemory_ReadBlock(*fs.memory, block, &payload) == 0 ? payload : Bytes();
}

ByteWriter BeginPayload(HWFS& fs)
{
    return ByteWriter(HardwareMemory_GetWriteBuffer(*fs.memory));
}

int WritePayload(HWFS& fs, uint32_t block)
{
    return HardwareMemory_WriteBlock(*fs.memory, block) == 0 ? 0 : HWFS_Fail(WriteFailed);
}

std::span<Entry> EntriesOf(HWFS& fs, int tableBlock)
{
    return std::span(fs.table).subspan(tableBlock * kHWFSEntriesPerBlock, kHWFSEntriesPerBlock);
}

/// An entry of an unknown type is free.
Entry ReadEntry(ByteReader& reader)
{
    Entry entry;
    entry.type = reader.Read<Entry::Type>();
    entry.parent = reader.Read<uint16_t>();
    entry.startBlock = reader.Read<uint16_t>();
    std::ranges::copy(AsTextUpToNul(reader.Take(HWFS::kMaxNameLength)), entry.name.begin());
    entry.size = reader.Read<uint32_t>();
    return entry.type == Entry::Type::Directory || entry.type == Entry::Type::Regular ? entry : Entry{};
}

void WriteEntry(ByteWriter& writer, const Entry& entry)
{
    writer.Write<Entry::Type>(entry.type);
    writer.Write<uint16_t>(entry.parent);
    writer.Write<uint16_t>(entry.startBlock);
    writer.Append(AsBytes({entry.name.data(), HWFS::kMaxNameLength}));
    writer.Write<uint32_t>(entry.size);
}

uint16_t FindFreeBlock(HWFS& fs, uint16_t after)
{
    // A damaged table block may look free, but is no place for data.
    const uint32_t block = HardwareMemory_GetFreeBlock(*fs.memory, std::max(after, kFirstDataBlock));
    if (block < kFirstDataBlock || block > UINT16_MAX)
        return HWFS_Fail(OutOfSpace, kNoBlock);
    return static_cast<uint16_t>(block);
}

/// The block that follows `block` in its chain; 0 on failure.
uint16_t NextBlock(HWFS& fs, uint16_t block, bool allocate)
{
    HWFSDataBlock content;
    if (HWFS_ReadDataBlock(fs, block, content) != 0)
        return kNoBlock;
    if (content.next != kNoBlock)
        return content.next;
    if (!allocate)
        return HWFS_Fail(InvalidBlockType, kNoBlock);
    const uint16_t next = FindFreeBlock(fs, block);
    return next != kNoBlock && HWFS_AllocateBlock(fs, block, next) == 0 ? next : kNoBlock;
}

} // namespace

int HWFS_ReadStartBlock(HWFS& fs)
{
    ByteReader reader(ReadPayload(fs, kStartBlock));
    fs.version = reader.Read<uint8_t>();
    fs.magic = reader.Read<uint32_t>();
    if (!reader.Ok())
        return HWFS_Fail(General);
    if (fs.version != kVersion)
        return HWFS_Fail(UnknownVersion);
    return fs.magic == kMagic ? 0 : HWFS_Fail(WrongMagic);
}

int HWFS_WriteStartBlock(HWFS& fs)
{
    fs.version = kVersion;
    fs.magic = kMagic;
    ByteWriter writer = BeginPayload(fs);
    writer.Write<uint8_t>(fs.version);
    writer.Write<uint32_t>(fs.magic);
    return WritePayload(fs, kStartBlock);
}

int HWFS_ReadTableBlock(HWFS& fs, int tableBlock)
{
    const Bytes payload = ReadPayload(fs, kFirstTableBlock + tableBlock);
    if (payload.empty())
        return HWFS_Fail(ReadFailed);
    ByteReader reader(payload);
    for (Entry& entry : EntriesOf(fs, tableBlock))
        entry = ReadEntry(reader);
    return 0;
}

int HWFS_WriteTableBlock(HWFS& fs, int tableBlock)
{
    ByteWriter writer = BeginPayload(fs);
    for (const Entry& entry : EntriesOf(fs, tableBlock))
        WriteEntry(writer, entry);
    return WritePayload(fs, kFirstTableBlock + tableBlock);
}

int HWFS_WriteTableIndex(HWFS& fs, int entry)
{
    return HWFS_WriteTableBlock(fs, entry / kHWFSEntriesPerBlock);
}

void HWFS_LoadTableBlocks(HWFS& fs)
{
    // A repair that cannot be written is logged, holds in memory, and is made again at the next start.
    for (int tableBlock = 0; tableBlock < kHWFSTableBlockCount; ++tableBlock) {
        if (HWFS_ReadTableBlock(fs, tableBlock) != 0)
            (void)HWFS_WriteTableBlock(fs, tableBlock);
    }
    if (const Entry& root = fs.table[HWFS::kRoot]; root.type != Entry::Type::Directory || root.parent != HWFS::kRoot)
        (void)HWFS_WriteRoot(fs);
}

int HWFS_WriteRoot(HWFS& fs)
{
    fs.table[HWFS::kRoot] = {.type = Entry::Type::Directory, .name = {'/'}};
    return HWFS_WriteTableIndex(fs, HWFS::kRoot);
}

int HWFS_ReadDataBlock(HWFS& fs, uint16_t block, HWFSDataBlock& out)
{
    if (block < kFirstDataBlock)
        return HWFS_Fail(InvalidBlockType);
    ByteReader reader(ReadPayload(fs, block));
    if (reader.Read<uint8_t>() != kDataBlockType)
        return HWFS_Fail(reader.Ok() ? InvalidBlockType : ReadFailed);
    out.next = reader.Read<uint16_t>();
    reader.ReadInto(out.data);
    return 0;
}

int HWFS_WriteDataBlock(HWFS& fs, uint16_t block, const HWFSDataBlock& content)
{
    ByteWriter writer = BeginPayload(fs);
    writer.Write<uint8_t>(kDataBlockType);
    writer.Write<uint16_t>(content.next);
    writer.Append(content.data);
    return WritePayload(fs, block);
}

uint16_t HWFS_NewDataBlock(HWFS& fs, uint16_t after)
{
    const uint16_t block = FindFreeBlock(fs, after);
    return block != kNoBlock && HWFS_WriteDataBlock(fs, block, {}) == 0 ? block : kNoBlock;
}

int HWFS_AllocateBlock(HWFS& fs, uint16_t block, uint16_t next)
{
    // The new block is taken first: a power cut in between must not leave a chain that leads into a free block.
    if (next != kNoBlock && HWFS_WriteDataBlock(fs, next, {}) != 0)
        return -1;
    HWFSDataBlock content;
    (void)HWFS_ReadDataBlock(fs, block, content); // What is unreadable becomes zeros.
    content.next = next;
    return HWFS_WriteDataBlock(fs, block, content);
}

uint16_t HWFS_GetBlockByIndex(HWFS& fs, int slot, uint32_t index, bool allocate)
{
    // No chain is longer than the memory, unless it runs in a circle.
    uint16_t block = fs.table[fs.slots[slot].entry].startBlock;
    if (block == kNoBlock || index >= fs.memory->blockCount)
        return HWFS_Fail(InvalidBlockType, kNoBlock);
    for (; index > 0 && block != kNoBlock; --index)
        block = NextBlock(fs, block, allocate);
    return block;
}

int HWFS_TruncateFileBlocks(HWFS& fs, int slot)
{
    const int index = fs.slots[slot].entry;
    Entry& entry = fs.table[index];
    const Entry before = entry;

    // The table lets go of the chain first, or a power cut would leave it pointing at blocks that another file takes.
    entry.startBlock = kNoBlock;
    entry.size = 0;
    if (before.startBlock == kNoBlock)
        return 0;
    if (HWFS_WriteTableIndex(fs, index) != 0) {
        entry = before;
        return -1;
    }

    // A cleared block is unreadable, so a circle ends too.
    HWFSDataBlock content;
    for (uint16_t block = before.startBlock; block != kNoBlock; block = content.next) {
        if (HWFS_ReadDataBlock(fs, block, content) != 0 || HardwareMemory_ClearBlock(*fs.memory, block) != 0)
            break;
    }
    return 0;
}
