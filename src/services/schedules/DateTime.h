#pragma once

#include "Libs/Calendar.h"

#include <array>
#include <compare>
#include <string>

/// One moment, to the second, with its place in the local calendar. A plain value, ordered by `epoch`.
/// A bare time of day is a moment on 1970-01-01.
struct DateTime {
    static constexpr int kKeep = -1;

    int64_t epoch = 0; ///< Seconds since 1970-01-01 00:00 UTC.
    CalendarDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0; ///< From Sunday.

    std::string Text() const;     ///< "2024-02-29 08:00:00"
    std::string DateText() const; ///< "2024-02-29"
    std::string TimeText() const; ///< "08:00:00"

    bool operator==(const DateTime& other) const { return epoch == other.epoch; }
    auto operator<=>(const DateTime& other) const { return epoch <=> other.epoch; }
};

// These return 0; -3, with the record as it was, for a year that does not fit in four digits.

int DateTime_SetEpoch(DateTime& moment, int64_t epoch);

/// Sets the local fields that are not `kKeep`. One that is out of range carries over: day 32 lies in the next month.
/// A time that the clock passes twice means the first pass; one that it skips means the moment that it goes on.
int DateTime_Set(DateTime& moment, int year, int month, int day, int hour, int minute, int second);

/// `DateTime_Set` on a new record.
int DateTime_New(DateTime& moment, int year, int month, int day, int hour, int minute, int second);

/// Keeps the local time of day.
int DateTime_AddDays(DateTime& moment, int days);

/// Reads local time as "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM", "YYYY-MM-DD" or "HH:MM:SS", told by the length.
/// Returns 0; -1 for another length; -2, -3 or -4 when a date with a time, a date or a time lacks a number; -5 for a
/// moment out of range.
[[nodiscard]] int DateTime_Parse(DateTime& moment, std::string_view text);

/// The date of `day` at the time of day of `time`; by default its start.
DateTime DateTime_At(const DateTime& day, const DateTime& time = {});

/// A local date with the change of the clock around it, if any, so that placing many times of day on it looks at the
/// zone once.
struct LocalDay {
    int64_t midnight = 0; ///< 00:00 of the date, in seconds as if the clock showed UTC.
    int64_t before = 0;   ///< The offset from UTC before any change of the clock on the date, in seconds.
    int64_t after = 0;    ///< And after it.
    int64_t change = 0;   ///< The first second of `after`, when the two differ.
};

LocalDay DateTime_Day(const DateTime& day);

/// The seconds since 1970 at which `DateTime_At` places the time of day of `time` on the date of `day`.
int64_t DateTime_EpochAt(const LocalDay& day, const DateTime& time);

/// `DateTime_SetEpoch` for a moment on the date of `day`, which already knows the clock of that date, so that the
/// zone is not looked at again.
[[nodiscard]] int DateTime_SetEpochOn(DateTime& moment, const LocalDay& day, int64_t epoch);

/// 00:00:00 of `date` placed as `DateTime_New` places it, where the day may run past the end of its month, with the
/// clock of that date in `day`. Returns 0; 1 when the clock passes over the whole date, so that the moment lies on the
/// next one; -3, with both records as they were, as `DateTime_SetEpoch`.
[[nodiscard]] int DateTime_StartOf(DateTime& moment, LocalDay& day, const CalendarDate& date);

/// While one lives, the clocks of the dates that were looked up stay known, with the days around them, so that a
/// search over many dates looks at the zone less. The zone must stay as it is meanwhile. Of two at a time, the first
/// serves.
struct DateTimeZoneMemo {
    static constexpr size_t kDays = 8; ///< The latest dates, in a ring.

    DateTimeZoneMemo();
    ~DateTimeZoneMemo();
    DateTimeZoneMemo(const DateTimeZoneMemo&) = delete;
    DateTimeZoneMemo& operator=(const DateTimeZoneMemo&) = delete;

    std::array<LocalDay, kDays> days{};
    size_t count = 0;
    size_t next = 0;
};
