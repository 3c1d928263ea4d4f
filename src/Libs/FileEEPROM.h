#pragma once

#include "Libs/Descriptor.h"
#include "Libs/wString.h"

/// A file used as byte-addressed memory. What was never written reads as zero: a write past the end fills the gap.
/// Every write goes straight to the kernel, so it outlives a kill of the process; it is not synced to the flash.
struct FileEEPROM {
    wString path;
    Descriptor file;
    uint64_t size = 0; ///< As far as known: another writer may have made the file longer.
};

/// Opens the file, or makes it. Returns 0 when it has content; 1 when it is new or empty; -1 without memory; -2,
/// logged, when it cannot be opened.
[[nodiscard]] int FileEEPROM_Initialize(FileEEPROM& eeprom, std::string_view path);

/// Returns 0 or 1 as `FileEEPROM_Initialize`; -1 without memory for the record; -2 on any other failure.
[[nodiscard]] int FileEEPROM_InitializePtr(std::string_view path, Owned<FileEEPROM>& out);

/// Zeroes `buffer` and reads into it, up to the end of the file. Returns the byte count; -1 when closed; -2 for an
/// address past the end; -3 when the reads get nowhere; -4 on a read error.
[[nodiscard]] int FileEEPROM_Read(FileEEPROM& eeprom, uint32_t address, MutableBytes buffer);

/// Returns the byte count; -1, logged, when closed; -2 when the writes get nowhere; -3 on a write error.
[[nodiscard]] int FileEEPROM_Write(FileEEPROM& eeprom, uint32_t address, Bytes bytes);

/// The same with `count` zeros.
[[nodiscard]] int FileEEPROM_Write(FileEEPROM& eeprom, uint32_t address, std::nullptr_t, size_t count);

/// Writes `count` zeros from `offset`; the file never shrinks. Returns 0; -1 when closed or on a write error.
[[nodiscard]] int FileEEPROM_Format(FileEEPROM& eeprom, uint64_t offset, uint64_t count);

/// Makes the file reach `size` with a hole, which reads as zeros and takes neither room nor time, however long it is.
/// The file never shrinks. Returns 0; -1.
[[nodiscard]] int FileEEPROM_Extend(FileEEPROM& eeprom, uint32_t size);

/// Makes the file empty. Returns 0; -1.
[[nodiscard]] int FileEEPROM_Truncate(FileEEPROM& eeprom);

/// Moves the descriptor, on whose position no read or write depends. Returns 0; -1.
[[nodiscard]] int FileEEPROM_SetPosition(FileEEPROM& eeprom, uint32_t offset);

/// Has nothing to do, since no write is held back.
inline void FileEEPROM_Flush(FileEEPROM&) {}

void FileEEPROM_Close(FileEEPROM& eeprom);
void FileEEPROM_Dispose(FileEEPROM& eeprom);
void FileEEPROM_DisposePtr(Owned<FileEEPROM>& eeprom);
