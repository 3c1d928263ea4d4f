#pragma once

#include "services/schedules/wScheduleV2Item.h"

#include <array>

/// The days of the year, from 0, that the month-day ranges of a weekly item allow, worked out once for a leap year and
/// once for a common year, so that a calculation looks at the ranges only while it makes them.
struct AllowedYearDays {
    static constexpr int kWords = 6; ///< Enough bits for 366 days.
    using Days = std::array<uint64_t, kWords>;

    Days leap{};
    Days common{};
    /// For each weekday: bit b set when the day b days after one of that weekday has an allowed weekday.
    std::array<uint64_t, 7> weekdays{};
};

/// Without month-day ranges, every day of the year.
AllowedYearDays AllowedYearDays_Make(const wScheduleV2Item::Week& week);

/// Whether the ranges allow `date`; its weekday is not looked at.
bool AllowedYearDays_Holds(const AllowedYearDays& allowed, const CalendarDate& date);

/// The day of the year, from 0, of the first day in [from, to) of `year` that both the ranges and the weekdays allow;
/// `to` when there is none. `firstWeekday` is that of 1 January.
int AllowedYearDays_First(const AllowedYearDays& allowed, int year, int firstWeekday, int from, int to);

/// Whether `date` lies in one of the month-day ranges of its own year, looking at each of them; true without any.
bool wScheduleV2Item_ProcessWeekRange(const wScheduleV2Item::Week& week, const CalendarDate& date);
