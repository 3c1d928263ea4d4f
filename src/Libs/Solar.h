#pragma once

#include "Libs/Calendar.h"

#include <numbers>

// Sunrise and sunset, by a low-precision method that is good to about a minute.

/// In degrees; north and east are positive.
struct Place {
    double latitude = 0;
    double longitude = 0;
};

enum class SunEvent { Sunset = 0, Sunrise = 1 };

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The two results number their polar cases the opposite way round.
enum class SunTimeResult { Found = 0, DownAllDay = 1, UpAllDay = 2 };
enum class RiseSetResult { Found = 0, UpAllDay = 1, DownAllDay = 2 };

/// The event's time of day in UTC. `out` is all zero when there is none.
[[nodiscard]] SunTimeResult sunTime(const CalendarDate& date, Place place, SunEvent event, TimeOfDay& out);

/// True between sunset and sunrise. `time` is in seconds since 1970 UTC.
bool isNightPeriod(double time, Place place);

/// The event's time of day in `hours`, from 0 to below 24, on a clock that is `zoneHours` ahead of UTC.
[[nodiscard]] RiseSetResult RiseSet(const CalendarDate& date, Place place, double& hours, SunEvent event,
                                    double zoneHours = 0);

// What `CalcTime` gives in place of a time.
inline constexpr double kSunNeverRises = 0;
inline constexpr double kSunNeverSets = 180;

/// The event's time in hours from 00:00 UTC, which may fall on the day before or after. `centuries` is the moment of
/// `estimateHours`, in centuries of 36524 days from 2000-01-01 12:00 UTC.
double CalcTime(double centuries, Place place, SunEvent event, double estimateHours);

constexpr double radian(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

constexpr double degree(double radians)
{
    return radians * 180 / std::numbers::pi;
}
