#pragma once

#include "devices/ioboard/HWFSError.h"
#include "devices/ioboard/HardwareMemory.h"

/// The small file system that holds the IO board's settings. Block 0 is the start block, blocks 1 to 42 are the table
/// of files and directories, and the rest are data blocks, chained per file. Every change is written through at once.
///
/// Unless it says otherwise, a function returns -1 on failure and leaves an `HWFS_Error` in `errno`. A slot number out
/// of range is `IndexOutOfRange`, and a slot that is not open is `InvalidOperation`.
struct HWFS {
    static constexpr int kEntryCount = 126;
    static constexpr int kSlotCount = 16;
    static constexpr int kRoot = 0; ///< The entry of "/", which is its own parent.
    static constexpr size_t kMaxNameLength = 8;
    static constexpr size_t kMaxPathLength = 256;
    static constexpr uint32_t kDataPerBlock = 56;

    struct Entry {
        enum class Type : uint8_t { Free, Directory, Regular };

        Type type = Type::Free;
        uint16_t parent = kRoot; ///< As the image has it: it may lie outside the table, or lead in a circle.
        uint16_t startBlock = 0; ///< 0 while there is none.
        std::array<char, kMaxNameLength + 1> name{};
        uint32_t size = 0;
    };

    struct Slot {
        int entry = -1; ///< -1 while free.
        bool directory = false;
        bool writable = false;
        uint32_t offset = 0;

        bool IsOpen() const { return entry >= 0; }
    };

    HardwareMemory* memory = nullptr; ///< Borrowed.
    uint8_t version = 0;
    uint32_t magic = 0;
    std::array<Entry, kEntryCount> table{};
    std::array<Slot, kSlotCount> slots{};
};

/// Holds a path or a name until the next one is asked for.
inline std::array<char, HWFS::kMaxPathLength + 1> g_HWFS_Buffer{};

// Life cycle

/// Loads the table. Formats the memory when its start block is unreadable or foreign, and frees the three entries of
/// a table block that is unreadable. Returns 0; -1 with `General` when formatting fails.
[[nodiscard]] int HWFS_Initialize(HWFS& fs, HardwareMemory& memory);
[[nodiscard]] int HWFS_InitializePtr(HardwareMemory& memory, Owned<HWFS>& out);

/// Forgets the memory. Only `HWFS_Initialize` may follow.
void HWFS_Dispose(HWFS& fs);
void HWFS_DisposePtr(Owned<HWFS>& fs);

/// Wipes the memory and leaves only the root. Returns 0.
[[nodiscard]] int HWFS_Format(HWFS& fs);

// Files

/// Returns a slot. An entry can be open for writing only once. `mode` holds one or two of these letters:
///
///     r  read from the start
///     w  write from the start, after emptying or making the file, and the directories above it
///     a  write from the end; makes what is missing too
///     d  open as a directory, which can be listed or deleted; "wd" makes it when missing
[[nodiscard]] int HWFS_Open(HWFS& fs, std::string_view path, std::string_view mode);

/// Returns 0. There is nothing to flush, so it fails only for a number out of range.
int HWFS_Close(HWFS& fs, int slot);

/// Returns the byte count, which stops at the end of the file; -1 with `EndOfFile` when nothing is left.
[[nodiscard]] int HWFS_Read(HWFS& fs, int slot, MutableBytes buffer);

/// Returns 0 when all is written. The size is raised first, and stays raised after a failure.
[[nodiscard]] int HWFS_Write(HWFS& fs, int slot, Bytes bytes);
[[nodiscard]] int HWFS_Fill(HWFS& fs, int slot, uint8_t byte, uint32_t count);

/// Moves forward. Returns 0; -1 with `EndOfFile`, and the offset at the end, when the file is too short.
[[nodiscard]] int HWFS_Seek(HWFS& fs, int slot, uint32_t delta);

/// Deletes a file that is open for writing, or a directory other than the root, and closes the slot. The children of
/// a directory stay in the table. Returns 0.
[[nodiscard]] int HWFS_Delete(HWFS& fs, int slot);

// What is known of a slot: 0, false or the empty text when it is not open.

uint32_t HWFS_GetSize(const HWFS& fs, int slot);
uint32_t HWFS_GetOffset(const HWFS& fs, int slot);
uint32_t HWFS_GetStartBlock(const HWFS& fs, int slot);
bool HWFS_IsRoot(const HWFS& fs, int slot);
const char* HWFS_GetName(const HWFS& fs, int slot);
const char* HWFS_GetPath(const HWFS& fs, int slot);
const char* HWFS_GetParentPath(const HWFS& fs, int slot);

/// Prints the tree under the slot's entry.
void HWFS_LS(const HWFS& fs, int slot);

// The table

/// Makes every directory of `path` that is missing. Returns 0.
[[nodiscard]] int HWFS_MakeDir(HWFS& fs, std::string_view path);

/// Returns the new entry; -1 with `InvalidParent`; -2 with `NameTooLong`; -3 with `OutOfTable`; -4 with `WriteFailed`.
[[nodiscard]] int HWFS_Make(HWFS& fs, int parent, std::string_view name, bool isDirectory);

/// Returns the entry; -1, without an error number, when there is none.
[[nodiscard]] int HWFS_TableFindName(const HWFS& fs, int parent, std::string_view name);

/// Returns the entry that `path` leads to from the entry `start`. With `create` it makes what is missing: directories,
/// but for the last name, which `isDirectory` decides.
[[nodiscard]] int HWFS_TableFindPath(HWFS& fs, int start, std::string_view path, bool create, bool isDirectory);

/// The absolute path; the empty text when it does not fit or the entry's parents do not lead to the root.
const char* HWFS_GetPathFromTableIndex(const HWFS& fs, int entry);

/// Prints the tree under an entry, and how the table is used.
void HWFS_TableList(const HWFS& fs, int entry);
