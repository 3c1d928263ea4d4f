#include "devices/ioboard/HWFS.h"

#include "Libs/Memory.h"
#include "Libs/StringFunctions.h"
#include "devices/ioboard/HWFSBlocks.h"

namespace {

using enum HWFS_Error;
using Entry = HWFS::Entry;
using Slot = HWFS::Slot;

bool IsSlotNumber(int slot)
{
    return slot >= 0 && slot < HWFS::kSlotCount;
}

/// The entry that the slot has open; null, with the error set, when there is none or it has been deleted since.
const Entry* OpenEntry(const HWFS& fs, int slot)
{
    if (!IsSlotNumber(slot))
        return HWFS_Fail(IndexOutOfRange, nullptr);
    if (!fs.slots[slot].IsOpen() || fs.table[fs.slots[slot].entry].type == Entry::Type::Free)
        return HWFS_Fail(InvalidOperation, nullptr);
    return &fs.table[fs.slots[slot].entry];
}

enum class Access { Read, Write, Either };

/// The slot when it has a file open in that way; else null, with the error set.
Slot* OpenFile(HWFS& fs, int slot, Access access)
{
    if (!OpenEntry(fs, slot))
        return nullptr;
    Slot& file = fs.slots[slot];
    if (file.directory || access == (file.writable ? Access::Read : Access::Write))
        return HWFS_Fail(InvalidOperation, nullptr);
    return &file;
}

/// The highest free slot, or -1.
int ChooseSlot(const HWFS& fs, int entry, bool writable)
{
    int chosen = -1;
    for (int slot = 0; slot < HWFS::kSlotCount; ++slot) {
        if (!fs.slots[slot].IsOpen())
            chosen = slot;
        else if (writable && fs.slots[slot].writable && fs.slots[slot].entry == entry)
            return HWFS_Fail(AlreadyOpen);
    }
    return chosen >= 0 ? chosen : HWFS_Fail(TooManyFiles);
}

/// Sets a slot at the end of its file, which is first made one empty block when asked to or when it has none.
int PrepareToWrite(HWFS& fs, int slot, bool truncate)
{
    Slot& file = fs.slots[slot];
    Entry& entry = fs.table[file.entry];
    if (!truncate && entry.startBlock != 0) {
        file.offset = entry.size;
        return 0;
    }
    if (HWFS_TruncateFileBlocks(fs, slot) != 0)
        return -1;
    entry.startBlock = HWFS_NewDataBlock(fs, 0);
    return entry.startBlock != 0 ? HWFS_WriteTableIndex(fs, file.entry) : -1;
}

int RaiseSize(HWFS& fs, int entry, uint64_t size)
{
    if (size <= fs.table[entry].size)
        return 0;
    if (size > UINT32_MAX)
        return HWFS_Fail(OutOfSpace);
    fs.table[entry].size = static_cast<uint32_t>(size);
    return HWFS_WriteTableIndex(fs, entry);
}

/// The part of a block that a transfer of `count` bytes from the file offset `offset` covers.
MutableBytes Covered(HWFSDataBlock& content, uint32_t offset, size_t count)
{
    const MutableBytes rest = MutableBytes(content.data).subspan(offset % HWFS::kDataPerBlock);
    return rest.first(std::min(count, rest.size()));
}

} // namespace

int HWFS_Initialize(HWFS& fs, HardwareMemory& memory)
{
    fs = {.memory = &memory};
    if (HWFS_ReadStartBlock(fs) != 0)
        return HWFS_Format(fs) == 0 ? 0 : HWFS_Fail(General);
    HWFS_LoadTableBlocks(fs);
    return 0;
}

int HWFS_InitializePtr(HardwareMemory& memory, Owned<HWFS>& out)
{
    Owned<HWFS> fs = MakeOwned<HWFS>();
    if (!fs)
        return HWFS_Fail(OutOfMemory);
    if (HWFS_Initialize(*fs, memory) != 0)
        return -1;
    out = std::move(fs);
    return 0;
}

void HWFS_Dispose(HWFS& fs)
{
    fs = {};
}

void HWFS_DisposePtr(Owned<HWFS>& fs)
{
    DisposePtr<HWFS_Dispose>(fs);
}

int HWFS_Format(HWFS& fs)
{
    HardwareMemory_Format(*fs.memory);
    fs.table = {};
    if (HWFS_WriteStartBlock(fs) != 0)
        return -1;
    for (int tableBlock = 0; tableBlock < kHWFSTableBlockCount; ++tableBlock) {
        if (HWFS_WriteTableBlock(fs, tableBlock) != 0)
            return -1;
    }
    return HWFS_WriteRoot(fs);
}

int HWFS_Open(HWFS& fs, std::string_view path, std::string_view mode)
{
    const bool truncate = String_Contains(mode, "w");
    const bool writable = truncate || String_Contains(mode, "a");
    const bool directory = String_Contains(mode, "d");
    if (!writable && !directory && !String_Contains(mode, "r"))
        return HWFS_Fail(InvalidMode);

    const int entry = HWFS_TableFindPath(fs, HWFS::kRoot, path, writable, directory);
    if (entry < 0)
        return -1;
    const int slot = ChooseSlot(fs, entry, writable);
    if (slot < 0)
        return -1;

    fs.slots[slot] = {.entry = entry, .directory = directory, .writable = writable};
    if (writable && !directory && PrepareToWrite(fs, slot, truncate) != 0) {
        fs.slots[slot] = {};
        return -1;
    }
    return slot;
}

int HWFS_Close(HWFS& fs, int slot)
{
    if (!IsSlotNumber(slot))
        return HWFS_Fail(IndexOutOfRange);
    fs.slots[slot] = {};
    return 0;
}

int HWFS_Read(HWFS& fs, int slot, MutableBytes buffer)
{
    Slot* file = OpenFile(fs, slot, Access::Read);
    if (!file)
        return -1;
    const uint32_t size = fs.table[file->entry].size;
    if (file->offset >= size)
        return HWFS_Fail(EndOfFile);
    uint16_t block = HWFS_GetBlockByIndex(fs, slot, HWFS_GetBlockIndexByOffset(file->offset), false);
    if (block == 0)
        return -1;

    const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), size - file->offset));
    HWFSDataBlock content;
    for (uint32_t done = 0; done < count; block = content.next) {
        if (HWFS_ReadDataBlock(fs, block, content) != 0)
            return -1;
        const Bytes piece = Covered(content, file->offset + done, count - done);
        done += static_cast<uint32_t>(Memory_Copy(buffer.subspan(done), piece));
    }
    file->offset += count;
    return static_cast<int>(count);
}

int HWFS_Write(HWFS& fs, int slot, Bytes bytes)
{
    Slot* file = OpenFile(fs, slot, Access::Write);
    if (!file)
        return -1;
    if (bytes.empty())
        return 0;
    if (RaiseSize(fs, file->entry, uint64_t{file->offset} + bytes.size()) != 0)
        return -1;
    uint16_t block = HWFS_GetBlockByIndex(fs, slot, HWFS_GetBlockIndexByOffset(file->offset), true);
    if (block == 0)
        return -1;

    for (HWFSDataBlock content; !bytes.empty(); block = content.next) {
        if (HWFS_ReadDataBlock(fs, block, content) != 0)
            return -1;
        const MutableBytes piece = Covered(content, file->offset, bytes.size());
        bytes = bytes.subspan(Memory_Copy(piece, bytes.first(piece.size())));
        if (!bytes.empty() && content.next == 0) {
            content.next = HWFS_NewDataBlock(fs, block);
            if (content.next == 0)
                return -1;
        }
        if (HWFS_WriteDataBlock(fs, block, content) != 0)
            return -1;
        file->offset += static_cast<uint32_t>(piece.size());
    }
    return 0;
}

int HWFS_Fill(HWFS& fs, int slot, uint8_t byte, uint32_t count)
{
    std::array<uint8_t, HWFS::kDataPerBlock> bytes{};
    bytes.fill(byte);
    while (count > 0) {
        const uint32_t piece = std::min(count, HWFS::kDataPerBlock);
        if (HWFS_Write(fs, slot, Bytes(bytes).first(piece)) != 0)
            return -1;
        count -= piece;
    }
    return 0;
}

int HWFS_Seek(HWFS& fs, int slot, uint32_t delta)
{
    Slot* file = OpenFile(fs, slot, Access::Either);
    if (!file)
        return -1;
    if (const uint32_t size = fs.table[file->entry].size; uint64_t{file->offset} + delta > size) {
        file->offset = size;
        return HWFS_Fail(EndOfFile);
    }
    file->offset += delta;
    errno = ToUnderlying(OK);
    return 0;
}

int HWFS_Delete(HWFS& fs, int slot)
{
    if (!OpenEntry(fs, slot))
        return -1;
    const Slot open = fs.slots[slot];
    if (open.entry == HWFS::kRoot || !(open.directory || open.writable))
        return HWFS_Fail(InvalidOperation);
    if (!open.directory && HWFS_TruncateFileBlocks(fs, slot) != 0)
        return -1;

    fs.table[open.entry] = {};
    fs.slots[slot] = {};
    return HWFS_WriteTableIndex(fs, open.entry);
}

uint32_t HWFS_GetSize(const HWFS& fs, int slot)
{
    const Entry* entry = OpenEntry(fs, slot);
    return entry ? entry->size : 0;
}

uint32_t HWFS_GetOffset(const HWFS& fs, int slot)
{
    return OpenEntry(fs, slot) ? fs.slots[slot].offset : 0;
}

uint32_t HWFS_GetStartBlock(const HWFS& fs, int slot)
{
    const Entry* entry = OpenEntry(fs, slot);
    return entry ? entry->startBlock : 0;
}

bool HWFS_IsRoot(const HWFS& fs, int slot)
{
    return OpenEntry(fs, slot) == &fs.table[HWFS::kRoot];
}

const char* HWFS_GetName(const HWFS& fs, int slot)
{
    const Entry* entry = OpenEntry(fs, slot);
    if (!entry)
        return "";
    std::ranges::copy(entry->name, g_HWFS_Buffer.begin());
    return g_HWFS_Buffer.data();
}

const char* HWFS_GetPath(const HWFS& fs, int slot)
{
    return OpenEntry(fs, slot) ? HWFS_GetPathFromTableIndex(fs, fs.slots[slot].entry) : "";
}

const char* HWFS_GetParentPath(const HWFS& fs, int slot)
{
    const Entry* entry = OpenEntry(fs, slot);
    return entry ? HWFS_GetPathFromTableIndex(fs, entry->parent) : "";
}

void HWFS_LS(const HWFS& fs, int slot)
{
    if (OpenEntry(fs, slot))
        HWFS_TableList(fs, fs.slots[slot].entry);
}
