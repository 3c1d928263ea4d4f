#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The proleptic Gregorian calendar over seconds since 1970-01-01 00:00 UTC. Months and days of the month count from 1.
// A zone is the hours to add to local time to get UTC: -1 in Stockholm, 5 in New York.

inline constexpr int kSecondsPerHour = 3600;
inline constexpr int kSecondsPerDay = 86400;

inline constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                                 "May",       "June",     "July",     "August",
                                                                 "September", "October",  "November", "December"};
inline constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                  "Thursday", "Friday", "Saturday"};
inline constexpr size_t kShortNameLength = 3;

struct CalendarDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

struct CalendarTime {
    CalendarDate date;
    int hour = 0;
    int minute = 0;
    double second = 0; ///< With its fraction.
};

struct YearDay {
    int year = 1970;
    int day = 0; ///< From 0.
};

/// Splits `time` into its UTC fields; it prints nothing. Any value is safe: the date stops at 2^31 days from 1970.
CalendarTime Clock_PrintDate(double time);

YearDay Clock_Epoch2YearDay(int32_t daysSince1970);

/// The month that holds a day of the year, which counts from 0.
int Clock_MonthNum(int dayOfYear, int year);

enum class DayCount { InMonth = 0, IntoYear = 1 };

/// The number of days in the date's month, or the date's day of the year from 0. Gives 0 for an impossible month.
int Clock_NumDay(const CalendarDate& date, DayCount count);

bool Clock_IsPossibleDate(const CalendarDate& date);

/// 366 in a leap year, else 365.
int Clock_DaysInYear(int year);

/// The time of 00:00 UTC on `date`; 0 for an impossible date.
double Clock_ScanDate(const CalendarDate& date);

/// The time of a date and a time of day in UTC. An hour or a minute out of range carries over.
double AbsTime(const CalendarDate& date, int hour, int minute);

/// The platform's zone as it was on 1970-01-02, in whole hours. Worked out once.
int Clock_GetTimeZone();

/// True from the first Sunday of April to the last Sunday of October, each at 02:00 on the clock of `zone`.
bool Clock_IsDaylightSaving2(double time, int zone);

/// The processor time of the process, in microseconds. It wraps, so only differences count.
double Clock_Clicks();

/// Fixes what `Clock_Seconds` returns at `time` when `set`, else lets it follow the wall clock again.
void Clock_SetSeconds(double time, bool set);
double Clock_Seconds();
