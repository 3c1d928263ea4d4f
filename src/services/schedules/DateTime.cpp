#include "services/schedules/DateTime.h"

#include "Libs/Format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>

namespace {

constexpr int kLastYear = 9999;

int64_t UtcOffsetAt(int64_t epoch)
{
    const time_t seconds = epoch;
    tm local{};
    return localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
}

DateTimeZoneMemo* g_ZoneMemory = nullptr; // The one that serves. One thread calculates.

/// The three days around the date that begins at `midnight`, which `LocalDayOf` looks at, from its first second to its
/// last.
int64_t EarlierOf(int64_t midnight)
{
    return midnight - kSecondsPerDay;
}

int64_t LaterOf(int64_t midnight)
{
    return midnight + 2 * kSecondsPerDay;
}

/// The offset from UTC at `epoch`, a moment on the date of `day` or on a day either side of it.
int64_t OffsetOn(const LocalDay& day, int64_t epoch)
{
    return day.before == day.after || epoch < day.change ? day.before : day.after;
}

/// A date that the memo remembers with `epoch` among the days around it.
const LocalDay* Known(int64_t epoch)
{
    for (size_t index = 0; g_ZoneMemory && index < g_ZoneMemory->count; ++index) {
        const LocalDay& day = g_ZoneMemory->days[index];
        if (epoch >= EarlierOf(day.midnight) && epoch <= LaterOf(day.midnight))
            return &day;
    }
    return nullptr;
}

/// `UtcOffsetAt`, from the memo when it can.
int64_t OffsetAt(int64_t epoch)
{
    if (const LocalDay* day = Known(epoch))
        return OffsetOn(*day, epoch);
    return UtcOffsetAt(epoch);
}

/// A change from `before` to `after` in (earlier, later] that the memo knows of.
std::optional<int64_t> KnownChange(int64_t earlier, int64_t later, int64_t before, int64_t after)
{
    for (size_t index = 0; g_ZoneMemory && index < g_ZoneMemory->count; ++index) {
        const LocalDay& day = g_ZoneMemory->days[index];
        if (day.before == before && day.after == after && day.change > earlier && day.change <= later)
            return day.change;
    }
    return std::nullopt;
}

LocalDay Remember(const LocalDay& day)
{
    if (g_ZoneMemory) {
        g_ZoneMemory->days[g_ZoneMemory->next] = day;
        g_ZoneMemory->next = (g_ZoneMemory->next + 1) % DateTimeZoneMemo::kDays;
        g_ZoneMemory->count = std::min(g_ZoneMemory->count + 1, DateTimeZoneMemo::kDays);
    }
    return day;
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
/// change: no zone changes its clock twice within three days, so one change found there is the only one. A zone's
/// clock changes at the same time of day year after year, so the times of the last changes found are tried first, on
/// the date and on the days on either side of it: checking them costs less than a search. A search often looks at
/// such dates one after another, a year apart; after one of them, a change at the same time into the date is all that
/// needs looking up.
LocalDay LocalDayOf(int64_t onClock)
{
    // One thread calculates.
    static std::array<int64_t, 2> changeTimes{}; ///< Of the last two changes found, into their days; the latest first.
    static int64_t lastIntoDay = 0;              ///< Of the last change found, into the date asked for then.
    static bool lastChanged = false;             ///< Whether that date had it.
    const int64_t midnight = FloorDiv(onClock, kSecondsPerDay) * kSecondsPerDay;
    const int64_t earlier = EarlierOf(midnight), later = LaterOf(midnight);
    const auto found = [&](LocalDay day) {
        const int64_t intoDay = ((day.change - midnight) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
        if (intoDay != changeTimes[0])
            changeTimes = {intoDay, changeTimes[0]};
        lastIntoDay = day.change - midnight;
        lastChanged = true;
        return Remember(day);
    };
    if (lastChanged && !Known(earlier) && !Known(later)) {
        const int64_t change = midnight + lastIntoDay;
        const LocalDay day{midnight, OffsetAt(change - 1), OffsetAt(change), change};
        if (day.before != day.after)
            return Remember(day);
    }

    LocalDay day{midnight, OffsetAt(earlier), OffsetAt(later)};
    if (day.before == day.after) {
        lastChanged = false;
        return Remember(day);
    }
    if (const auto known = KnownChange(earlier, later, day.before, day.after)) {
        day.change = *known;
        return Remember(day);
    }
    // Before the change the offset is `before`, from it on `after`: the first of the tried times with `after` is the
    // change when the second before it has `before`.
    std::array<int64_t, 6> tried{};
    size_t count = 0;
    for (const int64_t intoDay : changeTimes) {
        for (const int64_t days : {-1, 0, 1}) {
            const int64_t time = midnight + intoDay + days * kSecondsPerDay;
            if (time <= earlier || time > later)
                continue;
            size_t place = count++; // In order.
            for (; place > 0 && tried[place - 1] > time; --place)
                tried[place] = tried[place - 1];
            tried[place] = time;
        }
    }
    const std::span times(tried.data(), count);
    const auto first = std::ranges::partition_point(times, [&](int64_t time) { return OffsetAt(time) != day.after; });
    day.change =
        first != times.end() && OffsetAt(*first - 1) == day.before ? *first : ClockChangeBetween(earlier, later);
    return found(day);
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

namespace {

int SetFields(DateTime& moment, int64_t epoch, const tm& local)
{
    if (local.tm_year < -1900 || local.tm_year > kLastYear - 1900)
        return -3;
    moment = {.epoch = epoch,
              .date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
              .hour = local.tm_hour,
              .minute = local.tm_min,
              .second = local.tm_sec,
              .weekday = local.tm_wday};
    return 0;
}

} // namespace

int DateTime_SetEpoch(DateTime& moment, int64_t epoch)
{
    const time_t seconds = epoch;
    tm local{};
    return localtime_r(&seconds, &local) ? SetFields(moment, epoch, local) : -3;
}

int DateTime_SetEpochOn(DateTime& moment, const LocalDay& day, int64_t epoch)
{
    const time_t onClock = epoch + OffsetOn(day, epoch);
    tm local{};
    return gmtime_r(&onClock, &local) ? SetFields(moment, epoch, local) : -3;
}

int DateTime_StartOf(DateTime& moment, LocalDay& day, const CalendarDate& date)
{
    const int64_t onClock = OnClock(date, 0, 0, 0);
    const LocalDay placed = LocalDayOf(onClock);
    const int64_t epoch = EpochOn(placed, onClock);
    if (DateTime_SetEpochOn(moment, placed, epoch) != 0)
        return -3;
    day = placed;
    return FloorDiv(epoch + OffsetOn(placed, epoch), kSecondsPerDay) * kSecondsPerDay == placed.midnight ? 0 : 1;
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
    // As `OnClock` counts on 1970-01-01, without asking the C library for it: a day may place thousands of windows.
    const int64_t intoDay = (static_cast<int64_t>(time.hour) * 60 + time.minute) * 60 + time.second;
    return EpochOn(day, day.midnight + intoDay);
}

DateTimeZoneMemo::DateTimeZoneMemo()
{
    if (!g_ZoneMemory)
        g_ZoneMemory = this;
}

DateTimeZoneMemo::~DateTimeZoneMemo()
{
    if (g_ZoneMemory == this)
        g_ZoneMemory = nullptr;
}
