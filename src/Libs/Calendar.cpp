/*
 * Converts between seconds since 1970 and calendar fields by counting whole days.
 * `Clock_PrintDate` walks from days to year, month and day; `AbsTime` goes back through `timegm`,
 * and the daylight saving rule builds on both. `g_FixedSeconds`, while set, stands in for the wall
 * clock.
 */
#include "Libs/Calendar.h"

#include "Libs/Clock.h"
#include "Libs/Platform.h"
#include "Libs/Saturate.h"

#include <cmath>
#include <ctime>
#include <optional>

namespace {

constexpr int kYearsPerCycle = 400;
// 400 years of 365 days and 97 leap days; after that the leap years repeat.
constexpr int kDaysPerCycle = 146097;
constexpr int kWeekdayOfEpoch = 4; // A Thursday.
constexpr int kFebruary = 2;
constexpr int kApril = 4;
constexpr int kOctober = 10;
constexpr int kDecember = 12;

std::optional<double> g_FixedSeconds;

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInYear(int year)
{
    return IsLeapYear(year) ? 366 : 365;
}

int DaysInMonth(int year, int month)
{
    static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == kFebruary && IsLeapYear(year) ? 29 : kDays[month - 1];
}

/// 00:00 UTC on the last Sunday that is not later than `date`.
double SundayUpTo(const CalendarDate& date)
{
    const auto days = Saturate<int64_t>(AbsTime(date, 0, 0) / kSecondsPerDay);
    // Day 0 was a Thursday. `%` keeps the sign, so 7 is added: day -1 gives (-1 + 7 + 4) % 7 = 3,
    // a Wednesday.
    const int64_t weekday = (days % 7 + 7 + kWeekdayOfEpoch) % 7;
    return static_cast<double>(days - weekday) * kSecondsPerDay;
}

} // namespace

CalendarTime Clock_PrintDate(double time)
{
    const auto [year, dayOfYear] = Clock_Epoch2YearDay(Saturate<int32_t>(std::floor(time / kSecondsPerDay)));
    const int month = Clock_MonthNum(dayOfYear, year);
    const int day = dayOfYear - Clock_NumDay({year, month, 1}, DayCount::IntoYear) + 1;

    // `fmod` keeps the sign too: a time of -1 gives -1, then 86399, which is 23:59:59 of the day
    // that `floor` chose above.
    const double remainder = std::fmod(time, kSecondsPerDay);
    const double intoDay = remainder < 0 ? remainder + kSecondsPerDay : remainder;
    const int minutes = Saturate<int>(intoDay / 60);
    return {{year, month, day}, minutes / 60, minutes % 60, intoDay - minutes * 60};
}

YearDay Clock_Epoch2YearDay(int32_t daysSince1970)
{
    // Whole cycles go first, which bounds the loops below to about 400 years. Day -1 starts as day
    // -1 of 1970 and becomes day 364 of 1969.
    YearDay at{1970 + daysSince1970 / kDaysPerCycle * kYearsPerCycle, daysSince1970 % kDaysPerCycle};
    while (at.day < 0)
        at.day += DaysInYear(--at.year);
    while (at.day >= DaysInYear(at.year))
        at.day -= DaysInYear(at.year++);
    return at;
}

// Day 59 is 1 March in 2023, as 59 - 31 - 28 = 0, but 29 February in 2024. A day past the end of
// the year stays in December.
int Clock_MonthNum(int dayOfYear, int year)
{
    int month = 1;
    while (month < kDecember && dayOfYear >= DaysInMonth(year, month))
        dayOfYear -= DaysInMonth(year, month++);
    return month;
}

int Clock_NumDay(const CalendarDate& date, DayCount count)
{
    if (date.month < 1 || date.month > kDecember)
        return 0;
    if (count == DayCount::InMonth)
        return DaysInMonth(date.year, date.month);

    int days = date.day - 1;
    for (int month = 1; month < date.month; ++month)
        days += DaysInMonth(date.year, month);
    return days;
}

int Clock_DaysInYear(int year)
{
    return DaysInYear(year);
}

bool Clock_IsPossibleDate(const CalendarDate& date)
{
    return date.day >= 1 && date.day <= Clock_NumDay(date, DayCount::InMonth);
}

double Clock_ScanDate(const CalendarDate& date)
{
    return Clock_IsPossibleDate(date) ? AbsTime(date, 0, 0) : 0;
}

double AbsTime(const CalendarDate& date, int hour, int minute)
{
    tm fields{
        .tm_min = minute, .tm_hour = hour, .tm_mday = date.day, .tm_mon = date.month - 1, .tm_year = date.year - 1900};
    return static_cast<double>(timegm(&fields));
}

int Clock_GetTimeZone()
{
    static const int zone = [] {
        // `mktime` takes the fields as local time: this midnight in Stockholm is 82800, and (82800
        // - 86400) / 3600 = -1.
        tm secondDay{.tm_mday = 2, .tm_year = 70};
        return static_cast<int>((std::mktime(&secondDay) - kSecondsPerDay) / kSecondsPerHour);
    }();
    return zone;
}

bool Clock_IsDaylightSaving2(double time, int zone)
{
    const double standard = time - static_cast<double>(zone) * kSecondsPerHour;
    const int year = Clock_PrintDate(standard).date.year;
    // The first Sunday of a month falls on day 1 to 7, so it is the last one up to the 7th. Both
    // limits are in standard time, like `standard`.
    const double start = SundayUpTo({year, kApril, 7}) + 2 * kSecondsPerHour;
    const double end = SundayUpTo({year, kOctober, 31}) + kSecondsPerHour; // 02:00 in summer time.
    return standard >= start && standard < end;
}

double Clock_Clicks()
{
    return Platform_ProcessorUs();
}

void Clock_SetSeconds(double time, bool set)
{
    g_FixedSeconds = set ? std::optional(time) : std::nullopt;
}

double Clock_Seconds()
{
    return g_FixedSeconds ? *g_FixedSeconds : static_cast<double>(SystemTime());
}
