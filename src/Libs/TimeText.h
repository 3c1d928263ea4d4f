#pragma once

#include "Libs/Clock.h"

#include <array>
#include <ctime>
#include <span>

struct wString;

enum class TimeZone { Local, UTC };

/// Holds a time text for which the caller gave no buffer, until the next such text.
inline std::array<char, 64> g_TimeBuffer{};

/// The calendar fields of `time`; all zero when the platform cannot represent it.
tm ms_time_to_fields(EpochMs time, TimeZone zone);

/// Formats the whole seconds of `time` as `strftime` does; a null `format` means "%Y-%m-%d %H:%M:%S".
/// Returns the text in `out`, which is empty when it does not fit.
const char* ms_time_to_string(const char* format, EpochMs time, TimeZone zone, std::span<char> out = g_TimeBuffer);

/// Appends a duration such as "1d 1h 1m 1s", from its first unit that is not zero. Returns 0; -1 without memory.
[[nodiscard]] int time_PrintFromSeconds(wString& out, uint32_t seconds);

/// The same text in `g_TimeBuffer`.
const char* seconds_to_string(uint32_t seconds);
