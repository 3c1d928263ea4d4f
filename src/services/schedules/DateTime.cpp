#include "services/schedules/DateTime.h"

#include "Libs/Format.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kLastYear = 9999;

int64_t UtcOffsetAt(int64_t epoch)
{
    const time_t seconds = epoch;
    tm local{};
    return localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
}

constexpr int64_t kSearchStepS = 3600; ///< Clocks change on the hour, as a rule.

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    return value / divisor - (value % divisor < 0);
}

/// The first second at which the offset of `later` holds, where `earlier` has another one.
int64_t ClockChangeBetween(int64_t earlier, int64_t later)
{
    const int64_t offset = UtcOffsetAt(later);
    const auto narrow = [&](int64_t step) {
        while (later - earlier > step) {
            const int64_t middle = earlier + std::max<int64_t>(1, (later - earlier) / step / 2) * step;
            (UtcOffsetAt(middle) == offset ? later : earlier) = middle;
        }
    };
    narrow(kSearchStepS);
    if (UtcOffsetAt(later - 1) != offset)
        return later;
    narrow(1);
    return later;
}

/// The zone is looked up around the whole date, a day on either side, so that every time of the date meets the same
/// change. A zone's clock changes at the same time of day year after year, so the time of the last change found is
/// tried first: checking it costs less than a search.
LocalDay LocalDayOf(int64_t onClock)
{
    static int64_t lastChangeIntoDay = 0; // One thread calculates.
    const int64_t midnight = FloorDiv(onClock, kSecondsPerDay) * kSecondsPerDay;
    const int64_t earlier = midnight - kSecondsPerDay, later = midnight + 2 * kSecondsPerDay;
    LocalDay day{midnight, UtcOffsetAt(earlier), UtcOffsetAt(later)};
    if (day.before == day.after)
        return day;

    day.change = midnight + lastChangeIntoDay;
    if (day.change > earlier && day.change <= later && UtcOffsetAt(day.change - 1) == day.before &&
        UtcOffsetAt(day.change) == day.after)
        return day;
    day.change = ClockChangeBetween(earlier, later);
    lastChangeIntoDay = day.change - midnight;
    return day;
}

/// A time that the clock passes twice means the first pass; one that it skips, the moment that it goes on.
int64_t EpochOn(const LocalDay& day, int64_t onClock)
{
    const int64_t byOldOffset = onClock - day.before, byNewOffset = onClock - day.after;
    if (day.before == day.after || byOldOffset < day.change)
        return byOldOffset;
    return std::max(byNewOffset, day.change);
}

int64_t OnClock(const CalendarDate& date, int hour, int minute, int second)
{
    return static_cast<int64_t>(AbsTime(date, hour, minute)) + second;
}

/// Not `mktime`: around a clock change its answer differs between C libraries, and even from call to call, which
/// would run an occurrence twice or part it from its exclusion.
int SetLocal(DateTime& moment, const CalendarDate& date, int hour, int minute, int second)
{
    const int64_t onClock = OnClock(date, hour, minute, second);
    return DateTime_SetEpoch(moment, EpochOn(LocalDayOf(onClock), onClock));
}

} // namespace

std::string DateTime::Text() const
{
    return DateText() + ' ' + TimeText();
}

std::string DateTime::DateText() const
{
    return Format("%04d-%02d-%02d", date.year, date.month, date.day);
}

std::string DateTime::TimeText() const
{
    return Format("%02d:%02d:%02d", hour, minute, second);
}

int DateTime_SetEpoch(DateTime& moment, int64_t epoch)
{
    const time_t seconds = epoch;
    tm local{};
    if (!localtime_r(&seconds, &local) || local.tm_year < -1900 || local.tm_year > kLastYear - 1900)
        return -3;
    moment = {.epoch = epoch,
              .date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
              .hour = local.tm_hour,
              .minute = local.tm_min,
              .second = local.tm_sec,
              .weekday = local.tm_wday};
    return 0;
}

int DateTime_Set(DateTime& moment, int year, int month, int day, int hour, int minute, int second)
{
    const auto pick = [](int wanted, int kept) { return wanted == DateTime::kKeep ? kept : wanted; };
    return SetLocal(moment, {pick(year, moment.date.year), pick(month, moment.date.month), pick(day, moment.date.day)},
                    pick(hour, moment.hour), pick(minute, moment.minute), pick(second, moment.second));
}

int DateTime_New(DateTime& moment, int year, int month, int day, int hour, int minute, int second)
{
    DateTime fresh;
    const int result = DateTime_Set(fresh, year, month, day, hour, minute, second);
    if (result == 0)
        moment = fresh;
    return result;
}

int DateTime_AddDays(DateTime& moment, int days)
{
    const auto [year, month, day] = moment.date;
    return SetLocal(moment, {year, month, day + days}, moment.hour, moment.minute, moment.second);
}

int DateTime_Parse(DateTime& moment, std::string_view text)
{
    char terminated[20] = "";
    text.copy(terminated, sizeof terminated - 1);

    unsigned year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    switch (text.size()) {
    case 19:
        if (sscanf(terminated, "%u-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second) != 6)
            return -2;
        break;
    case 16:
        if (sscanf(terminated, "%u-%u-%u %u:%u", &year, &month, &day, &hour, &minute) != 5)
            return -2;
        break;
    case 10:
        if (sscanf(terminated, "%u-%u-%u", &year, &month, &day) != 3)
            return -3;
        break;
    case 8:
        if (sscanf(terminated, "%u:%u:%u", &hour, &minute, &second) != 3)
            return -4;
        break;
    default:
        return -1;
    }

    if (std::max({year, month, day, hour, minute, second}) > kLastYear)
        return -5;
    const auto set = [&](auto... fields) { return DateTime_New(moment, static_cast<int>(fields)...); };
    return set(year, month, day, hour, minute, second) == 0 ? 0 : -5;
}

DateTime DateTime_At(const DateTime& day, const DateTime& time)
{
    DateTime moment = day;
    SetLocal(moment, day.date, time.hour, time.minute, time.second);
    return moment;
}

LocalDay DateTime_Day(const DateTime& day)
{
    return LocalDayOf(OnClock(day.date, 0, 0, 0));
}

int64_t DateTime_EpochAt(const LocalDay& day, const DateTime& time)
{
    return EpochOn(day, day.midnight + OnClock({}, time.hour, time.minute, time.second));
}
