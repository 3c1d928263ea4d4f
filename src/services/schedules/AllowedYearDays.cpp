#include "services/schedules/AllowedYearDays.h"

#include <algorithm>
#include <bit>

namespace {

constexpr int kLeapYear = 2000;
constexpr int kCommonYear = 2001;

bool IsLeap(int year)
{
    return Clock_DaysInYear(year) == 366;
}

/// The days that the ranges hold in a year of the length of `year`. A range is counted from the start of its first day
/// up to the start of its end day, both placed in that year; one that runs over the year end holds none, and a day
/// beyond the end of its month lies in the next.
AllowedYearDays::Days DaysOfYear(const wScheduleV2Item::Week& week, int year)
{
    const int length = Clock_DaysInYear(year);
    const auto intoYear = [&](wScheduleV2Item::MonthDay in) {
        return std::clamp(Clock_NumDay({year, in.month, in.day}, DayCount::IntoYear), 0, length);
    };

    // How many ranges begin on a day less how many end there, so that one pass over them settles every day.
    std::array<int, 367> opened{};
    if (week.ranges.m_Count == 0) {
        ++opened[0];
        --opened[length];
    }
    for (const wScheduleV2Item::MonthDayRange& range : week.ranges) {
        const int start = intoYear(range.start), end = intoYear(range.end);
        if (start < end) {
            ++opened[start];
            --opened[end];
        }
    }

    AllowedYearDays::Days days{};
    int open = 0;
    for (int day = 0; day < length; ++day) {
        open += opened[day];
        if (open > 0)
            days[day / 64] |= uint64_t{1} << day % 64;
    }
    return days;
}

} // namespace

AllowedYearDays AllowedYearDays_Make(const wScheduleV2Item::Week& week)
{
    AllowedYearDays allowed{.leap = DaysOfYear(week, kLeapYear), .common = DaysOfYear(week, kCommonYear)};
    for (int weekday = 0; weekday < 7; ++weekday) {
        for (int day = 0; day < 64; ++day) {
            if (week.days & (wScheduleV2Item::Week::kAllDays | 1 << (weekday + day) % 7))
                allowed.weekdays[weekday] |= uint64_t{1} << day;
        }
    }
    return allowed;
}

bool AllowedYearDays_Holds(const AllowedYearDays& allowed, const CalendarDate& date)
{
    const int day = Clock_NumDay(date, DayCount::IntoYear);
    const AllowedYearDays::Days& days = IsLeap(date.year) ? allowed.leap : allowed.common;
    return day >= 0 && day < 64 * AllowedYearDays::kWords && days[day / 64] >> day % 64 & 1;
}

int AllowedYearDays_First(const AllowedYearDays& allowed, int year, int firstWeekday, int from, int to)
{
    const AllowedYearDays::Days& days = IsLeap(year) ? allowed.leap : allowed.common;
    const int limit = std::min(to, 64 * AllowedYearDays::kWords);
    for (int word = std::max(from, 0) / 64; word * 64 < limit; ++word) {
        uint64_t candidates = days[word] & allowed.weekdays[(firstWeekday + word * 64) % 7];
        if (from > word * 64)
            candidates &= ~uint64_t{0} << (from - word * 64);
        if (candidates) {
            const int day = word * 64 + std::countr_zero(candidates);
            return day < limit ? day : to;
        }
    }
    return to;
}
