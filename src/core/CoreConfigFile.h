#pragma once

// The `CoreConfigFile`, "config.json": "version", "id", "network", "name", "area", "rights" and "location".
// It is held in `g_OrvaCore.settings`.

#include "Libs/JSON/Jansson.h"

inline constexpr const char* kCoreConfigPath = "config.json";

/// With `out` and settings held, gives those. Otherwise loads the file, repairs it, and takes the core's network from
/// it. A file that cannot be loaded is kept as "config.json.bad", and the defaults take its place. Returns 0.
int OrvaCore_ReadConfig(jansson_t** out = nullptr);

/// Adopts `settings`, or for null keeps those held, or else makes the defaults; then saves them.
/// Returns 0; -1 when there is nothing to write; -2, printed, when saving fails. The settings are in use either way.
int OrvaCore_WriteConfig(const jansson_t* settings = nullptr);

/// Merges `update` into the settings and saves them. Returns as `OrvaCore_WriteConfig`; -1 unless `update` is an
/// object.
[[nodiscard]] int OrvaCore_UpdateConfig(const jansson_t* update);

/// The deep merge of `jansson_update`.
[[nodiscard]] int _OrvaCore_UpdateConfigNode(const jansson_t* source, jansson_t* target);
