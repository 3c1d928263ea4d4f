#pragma once

// What the service and its alarms share when they read and write their JSON.

#include "Libs/JSON/LegacyJsonGetters.h"

#include <string>

/// Of the files, and of the requests on the relay.
inline constexpr unsigned kAlarmsVersion = 1;

// Why a file gives no tree.
inline constexpr int kAlarmFileMissing = 2;
inline constexpr int kAlarmFileUnreadable = 3;

/// Returns 0, `kAlarmFileMissing` or `kAlarmFileUnreadable`.
[[nodiscard]] int AlarmText_Load(const std::string& path, LegacyJson& out);

/// Returns 0; -1 without a version; -2 for another version.
[[nodiscard]] int AlarmText_CheckVersion(const json_value& json);

constexpr const char* AlarmText_Flag(bool flag)
{
    return flag ? "true" : "false";
}
