#pragma once

#include "Libs/Bytes.h"
#include "Libs/WAllocator.h"

#include <cstdio>

// Paths are relative to the working directory. One of 1024 characters or more fails as a file that cannot be opened.
// To save a whole file use FileReplace.h: opening it with "w" loses the old content when the power fails.

struct FileCloser {
    void operator()(FILE* stream) const { fclose(stream); }
};

/// Sole owner of a stream; empty while closed. The functions below fail on a closed one.
using File = std::unique_ptr<FILE, FileCloser>;

/// Opens with a mode of `fopen`. Returns 0; -1, printed with its reason, and `file` closed.
[[nodiscard]] int File_Open(File& file, std::string_view path, const char* mode);

/// Opens without printing a failure, for a file that may well be missing. Empty on failure, with `errno` set.
[[nodiscard]] File File_TryOpen(std::string_view path, const char* mode);

/// Flushes and closes. Returns 0; -1 when any read or write of the stream has failed, this last flush included.
/// Whoever has written checks this; a reader just lets the `File` go.
[[nodiscard]] int File_Close(File& file);

/// Returns 0; -1.
[[nodiscard]] int File_SetPosition(File& file, int64_t offset);

/// The size in bytes, or -1. Leaves the position at 0.
[[nodiscard]] int64_t File_GetSize(File& file);

/// One read. Returns the byte count; 0 at the end of the file; -1 on an error.
[[nodiscard]] int File_Read(File& file, MutableBytes buffer);

/// Reads from the start as much as fits. Returns the byte count; 1 for a null buffer; -1 when the size cannot be
/// taken; -2 on a read error.
[[nodiscard]] int File_ReadAll(File& file, MutableBytes buffer);

/// The whole file as a terminated text; empty when it cannot be opened, held or read completely.
[[nodiscard]] Owned<char[]> File_LoadString(std::string_view path);

/// Returns the byte count; -1 unless all was written.
[[nodiscard]] int File_WriteAll(File& file, Bytes bytes);

/// Writes the text and its terminator. Returns the byte count; -1, also for null.
[[nodiscard]] int File_WriteString(File& file, const char* text);

enum class FileWriteMode { Truncate, Append };

/// Writes the text, without a terminator. Returns 0; -1 when the file cannot be opened; -2 on a short write.
[[nodiscard]] int File_WriteStringToPath(std::string_view path, std::string_view text, FileWriteMode mode);

/// Reads up to one byte less than `buffer` holds, and terminates. Returns the byte count; -1 when nothing was read.
[[nodiscard]] int File_ReadString(File& file, std::span<char> buffer);

/// Writes big-endian. Returns the byte count; -1.
template <WireNumber T>
[[nodiscard]] int File_WriteNumber(File& file, T value)
{
    return File_WriteAll(file, ToBigEndian(value));
}

/// Reads big-endian. Returns the byte count; -1 when too few bytes are left, with `value` kept.
template <WireNumber T>
[[nodiscard]] int File_ReadNumber(File& file, T& value)
{
    std::array<uint8_t, sizeof(T)> bytes{};
    const int count = File_Read(file, bytes);
    if (count != sizeof(T))
        return -1;
    value = FromBytes<T>(bytes);
    return count;
}

inline constexpr auto& File_WriteUInt8 = File_WriteNumber<uint8_t>;
inline constexpr auto& File_WriteInt8 = File_WriteNumber<int8_t>;
inline constexpr auto& File_WriteUInt16 = File_WriteNumber<uint16_t>;
inline constexpr auto& File_WriteInt16 = File_WriteNumber<int16_t>;
inline constexpr auto& File_WriteUInt32 = File_WriteNumber<uint32_t>;
inline constexpr auto& File_WriteInt32 = File_WriteNumber<int32_t>;
inline constexpr auto& File_WriteUInt64 = File_WriteNumber<uint64_t>;
inline constexpr auto& File_WriteInt64 = File_WriteNumber<int64_t>;
inline constexpr auto& File_WriteFloat = File_WriteNumber<float>;
inline constexpr auto& File_WriteDouble = File_WriteNumber<double>;

inline constexpr auto& File_ReadUInt8 = File_ReadNumber<uint8_t>;
inline constexpr auto& File_ReadInt8 = File_ReadNumber<int8_t>;
inline constexpr auto& File_ReadUInt16 = File_ReadNumber<uint16_t>;
inline constexpr auto& File_ReadInt16 = File_ReadNumber<int16_t>;
inline constexpr auto& File_ReadUInt32 = File_ReadNumber<uint32_t>;
inline constexpr auto& File_ReadInt32 = File_ReadNumber<int32_t>;
inline constexpr auto& File_ReadUInt64 = File_ReadNumber<uint64_t>;
inline constexpr auto& File_ReadInt64 = File_ReadNumber<int64_t>;
inline constexpr auto& File_ReadFloat = File_ReadNumber<float>;
inline constexpr auto& File_ReadDouble = File_ReadNumber<double>;

/// The MD5 of all of `file`, whose position is kept, or else of the file at `path`. Returns 0; -1 when neither is
/// given; -2 when the path cannot be opened; -3 when the stream cannot be rewound; -5 on a read error.
[[nodiscard]] int File_Hash(File* file, std::string_view path, std::span<uint8_t, 16> digest);

/// Compares the stream's MD5 with `expected`, or with `expectedHex` when that is empty.
/// Returns 0 when equal; 1 when not; -1 when hashing fails.
[[nodiscard]] int File_Validate(File& file, Bytes expected, std::string_view expectedHex = {});

/// Works within one file system only; fall back on `File_Copy`. Returns 0; -1, printed with its reason.
[[nodiscard]] int File_Rename(std::string_view from, std::string_view to);
inline constexpr auto& File_Move = File_Rename;

/// Renames a file that cannot be used to "<path>.bad", so that a new one may take its place without destroying it.
/// Returns 0, also when there is no such file; -1, printed.
[[nodiscard]] int File_SetAside(std::string_view path);

/// Replaces `to` with a copy of `from`; a failure leaves it as it was. Returns 0; -1 when the source cannot be opened;
/// -2 when the destination cannot; -3 on a write error and -4 on a read error, both logged.
[[nodiscard]] int File_Copy(std::string_view from, std::string_view to);

/// Returns 0; -1.
[[nodiscard]] int File_Remove(std::string_view path);

/// Sets the mode to 0700. Returns 0; -1.
[[nodiscard]] int File_Executable(std::string_view path);

/// Whether anything stands at `path`, be it a file or a folder.
bool File_Exist(std::string_view path);

/// What stands at a path, links followed.
enum class FileKind {
    Missing, ///< Nothing, not even a link.
    Regular,
    Other,   ///< A folder, a pipe or a device.
    Unknown, ///< It cannot be told now: no right to look, a link that leads nowhere or into a loop.
};

/// Tells what stands at `path` without opening it, so that a pipe never blocks and a folder is never taken for a file.
/// A link counts as what it leads to.
[[nodiscard]] FileKind File_GetKind(std::string_view path);
