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

/// The first second at which the offset of `later` holds, where `earlier` has another one.
int64_t ClockChangeBetween(int64_t earlier, int64_t later)
{
    const int64_t offset = UtcOffsetAt(later);
    while (later - earlier > 1) {
        const int64_t middle = earlier + (later - earlier) / 2;
        (UtcOffsetAt(middle) == offset ? later : earlier) = middle;
    }
    return later;
}

/// Not `mktime`: around a clock change its answer differs between C libraries, and even from call to call, which
/// would run an occurrence twice or part it from its exclusion.
int SetLocal(DateTime& moment, const CalendarDate& date, int hour, int minute, int second)
{
    const int64_t onClock = static_cast<int64_t>(AbsTime(date, hour, minute)) + second;
    const int64_t before = UtcOffsetAt(onClock - kSecondsPerDay);
    const int64_t after = UtcOffsetAt(onClock + kSecondsPerDay);
    const int64_t byOldOffset = onClock - before, byNewOffset = onClock - after;
    if (UtcOffsetAt(byOldOffset) == before)
        return DateTime_SetEpoch(moment, byOldOffset);
    if (UtcOffsetAt(byNewOffset) == after)
        return DateTime_SetEpoch(moment, byNewOffset);
    // The clock jumps over this time: what would lie in the jump begins when the clock goes on.
    return DateTime_SetEpoch(moment, ClockChangeBetween(byNewOffset, byOldOffset));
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
