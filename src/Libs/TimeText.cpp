/*
 * Writes moments as calendar text through the C library, and durations as days, hours, minutes and
 * seconds. Both duration functions share `FormatDuration` and differ only in where the text goes.
 */
#include "Libs/TimeText.h"

#include "Libs/wString.h"

#include <cstdio>

namespace {

const char* FormatDuration(std::span<char> out, uint32_t total)
{
    const auto days = static_cast<int>(total / 86400);
    const auto hours = static_cast<int>(total / 3600 % 24);
    const auto minutes = static_cast<int>(total / 60 % 60);
    const auto seconds = static_cast<int>(total % 60);

    // Once a unit is shown, the smaller ones follow even when zero: 90061 gives "1d 1h 1m 1s",
    // 3600 gives "1h 0m 0s" and 0 gives "0s".
    if (days > 0)
        std::snprintf(out.data(), out.size(), "%id %ih %im %is", days, hours, minutes, seconds);
    else if (hours > 0)
        std::snprintf(out.data(), out.size(), "%ih %im %is", hours, minutes, seconds);
    else if (minutes > 0)
        std::snprintf(out.data(), out.size(), "%im %is", minutes, seconds);
    else
        std::snprintf(out.data(), out.size(), "%is", seconds);
    return out.data();
}

} // namespace

tm ms_time_to_fields(EpochMs time, TimeZone zone)
{
    const auto seconds = static_cast<time_t>(time / 1000);
    tm fields{};
    const bool converted = zone == TimeZone::UTC ? gmtime_r(&seconds, &fields) : localtime_r(&seconds, &fields);
    return converted ? fields : tm{};
}

const char* ms_time_to_string(const char* format, EpochMs time, TimeZone zone, std::span<char> out)
{
    // Without room for even a terminator, `out.front()` below would not exist.
    if (out.empty())
        return "";
    const tm fields = ms_time_to_fields(time, zone);
    // `strftime` leaves the buffer's content unspecified when it returns 0.
    if (std::strftime(out.data(), out.size(), format ? format : "%Y-%m-%d %H:%M:%S", &fields) == 0)
        out.front() = '\0';
    return out.data();
}

int time_PrintFromSeconds(wString& out, uint32_t seconds)
{
    // Room for the largest `uint32_t`, which is 49710 days and some hours; `sizeof` counts the
    // terminator.
    std::array<char, sizeof "49710d 23h 59m 59s"> room;
    return wString_Append(out, FormatDuration(room, seconds)) < 0 ? -1 : 0;
}

const char* seconds_to_string(uint32_t seconds)
{
    return FormatDuration(g_TimeBuffer, seconds);
}
