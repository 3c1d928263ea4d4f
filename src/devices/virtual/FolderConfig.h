#pragma once

#include "Libs/JSON/Jansson.h"

#include <string>

/// The file "config.json" of a service's folder, which holds at least {"version": 1}.
struct FolderConfig {
    std::string path;
    Json content; ///< None until it has been read or written.
};

void FolderConfig_Initialize(FolderConfig& config, std::string_view folder);

/// Gives the content to an `out` that is not null, and first loads or makes the file when need be.
/// Returns 0; -1 when it can be neither read nor made.
[[nodiscard]] int FolderConfig_Read(FolderConfig& config, jansson_t** out);

/// Makes `content` the content and writes it. With none it writes what it has, or else the default.
/// Returns 0; -1 without memory for the default; -2, printed, when writing fails.
[[nodiscard]] int FolderConfig_Write(FolderConfig& config, Json content);

/// Merges `changes` into a copy of the content, and writes that. Returns -1 when they cannot be merged, else as
/// `FolderConfig_Write`.
[[nodiscard]] int FolderConfig_Update(FolderConfig& config, const jansson_t* changes);
