#pragma once

#include "Libs/DirReader.h"
#include "Libs/SystemPath.h"

/// Holds the result of `Folder_GetFullPath` until its next call.
extern std::array<char, kPathSize> g_FolderBuffer;

/// `path` unchanged, as a terminated text in `g_FolderBuffer`; the empty text when it does not fit.
const char* Folder_GetFullPath(std::string_view path);

/// The path of `name` in `folder`.
[[nodiscard]] std::string Folder_Join(std::string_view folder, std::string_view name);

/// Makes the last component of `path` and prints the result. Returns 0; 1 when it is there already; -1.
[[nodiscard]] int Folder_Create(std::string_view path);

/// As `Folder_Create`, without printing.
[[nodiscard]] int _Folder_Create(std::string_view path);

/// Makes every component of `path` that is missing. Returns 0; -1 when one cannot be made.
[[nodiscard]] int Folder_CreateRecursive(std::string_view path);

/// A code, not a yes or no: 0 when the folder can be opened; 1 when it does not exist; -1 on another error.
[[nodiscard]] int Folder_Exists(std::string_view path);

/// Also true for a folder that cannot be read.
bool Folder_isEmpty(std::string_view path);

/// Returns 0; -1.
[[nodiscard]] int Folder_Move(std::string_view from, std::string_view to);
inline constexpr auto& Folder_Rename = Folder_Move;

/// Copies a tree, without descending into links, and stops at the first failure. Returns 0; -1 when a folder cannot
/// be read or made, or a sub-folder is there already; -2 when a sub-folder's copy fails; -3 when a file's does.
[[nodiscard]] int Folder_Copy(std::string_view from, std::string_view to);

/// Empties the folder and stops at the first failure. A link is removed, never followed.
/// Returns 0; -1 when a file cannot be removed or the folder read; -2 when a sub-folder cannot be removed.
[[nodiscard]] int Folder_RemoveAll(std::string_view path);

/// Empties and removes the folder. Returns 0; -1, logged, when it cannot be emptied; -2 when it cannot be removed.
[[nodiscard]] int Folder_Remove(std::string_view path);
