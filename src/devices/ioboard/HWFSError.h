#pragma once

#include "Libs/Bytes.h"

#include <cerrno>

/// Why a call of the file system failed. The number is kept in `errno`.
enum class HWFS_Error : int {
    OK,
    General,
    OutOfTable,
    NotFound,
    OutOfSpace,
    NameTooLong,
    InvalidMode,
    InvalidPath,
    InvalidParent,
    OutOfMemory,
    WriteFailed,
    ReadFailed,
    UnknownVersion,
    WrongMagic,
    AlreadyOpen,
    InvalidOperation,
    InvalidBlockType,
    EndOfFile,
    StartOfFile,
    RootNotFound,
    TooManyFiles,
    IndexOutOfRange,
};

/// To be read through `HWFS_ErrorText`: anything may have left a number of its own in `errno`.
inline constexpr std::array<const char*, 22> HWFS_Error_String = {
    "OK",
    "General error",
    "Out of table",
    "No such file or directory",
    "Out of space",
    "Name too long",
    "Invalid mode",
    "Invalid path",
    "Invalid parent",
    "Out of memory",
    "IO write error",
    "IO read error",
    "Unknown block version",
    "Wrong sanity bytes",
    "File already open",
    "Invalid operation",
    "Invalid block type",
    "End of file",
    "Start of file",
    "Root not found",
    "Too many files",
    "Index out of range",
};

/// The text of the last failure, to be taken before anything is printed. "General error" for a foreign number.
inline const char* HWFS_ErrorText()
{
    const auto number = static_cast<size_t>(errno);
    return HWFS_Error_String[number < HWFS_Error_String.size() ? number : ToUnderlying(HWFS_Error::General)];
}

/// Records `error` and gives `result`, as in `return HWFS_Fail(HWFS_Error::NotFound);`.
template <class Result = int>
Result HWFS_Fail(HWFS_Error error, Result result = -1)
{
    errno = ToUnderlying(error);
    return result;
}
