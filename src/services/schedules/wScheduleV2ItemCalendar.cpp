// When an item occurs.

#include "services/schedules/AllowedYearDays.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace {

using Exclusion = wScheduleV2Item::Exclusion;
using State = wScheduleV2Item::State;
using Week = wScheduleV2Item::Week;

/// Bounds one weekly search: each day that the pattern allows counts, and so does each jump over an exclude range.
constexpr int kMaxExaminedDays = 1460;

/// The longest wait for a date to fall on a weekday: 29 February, across the year 2100. An item that finds no
/// occurrence is deleted, so the search for its next day must not give up sooner.
constexpr int kMaxDaysBetweenMatches = 40 * 366;

/// The lookups of a search in an item's list before the indexes below sort it: a short search is cheaper without.
constexpr int kLookupsBeforeSorting = 16;

/// Of the elements that `qualify`, the first one with the lowest `key`; null when none does.
template <class T>
const T* Lowest(const OwnedList<T>& list, auto qualify, auto key)
{
    const T* lowest = nullptr;
    for (const T& element : list) {
        if (qualify(element) && (!lowest || key(element) < key(*lowest)))
            lowest = &element;
    }
    return lowest;
}

ScheduleOccurrence Never()
{
    DateTime never;
    DateTime_SetEpoch(never, ScheduleOccurrence::kNever);
    return {{never, never}, State::Ended};
}

// Exclusions.

/// The first range that holds `time`.
const DateTimeSpan* wScheduleV2Item_ProcessExcludeRange(const wScheduleV2Item& item, const DateTime& time)
{
    return LinkedList_Find(item.excludeRanges, [&](auto& range) { return range.start <= time && time < range.end; });
}

/// The earliest range that is not over at `time`.
const DateTimeSpan* wScheduleV2Item_GetNextExcludeRange(const wScheduleV2Item& item, const DateTime& time)
{
    return Lowest(
        item.excludeRanges, [&](auto& range) { return range.end > time; },
        [](auto& range) { return range.start.epoch; });
}

/// The latest range that is over at `time`.
const DateTimeSpan* wScheduleV2Item_GetLastExcludeRange(const wScheduleV2Item& item, const DateTime& time)
{
    return Lowest(
        item.excludeRanges, [&](auto& range) { return range.end <= time; },
        [](auto& range) { return -range.end.epoch; });
}

const Exclusion* wScheduleV2Item_ProcessExcludeEvent(const wScheduleV2Item& item, const DateTimeSpan& occurrence)
{
    return LinkedList_Find(item.excludeEvents, [&](auto& exclusion) { return exclusion.start == occurrence.start; });
}

/// The earliest moved occurrence that is not over at `time`.
const DateTimeSpan* wScheduleV2Item_GetFirstMovedEvent(const wScheduleV2Item& item, const DateTime& time)
{
    const Exclusion* first = Lowest(
        item.excludeEvents, [&](auto& exclusion) { return exclusion.move && exclusion.move->end > time; },
        [](auto& exclusion) { return exclusion.move->start.epoch; });
    return first ? &*first->move : nullptr;
}

/// Finds exclude ranges for a weekly search, as the list would, and sorts them once when the search looks often, so
/// that a long list costs it that sort and no more.
class ExcludeRangeIndex {
public:
    explicit ExcludeRangeIndex(const wScheduleV2Item& of) : item(of) {}

    /// As `wScheduleV2Item_ProcessExcludeRange`, for times that never go back from one call to the next.
    const DateTimeSpan* Holding(const DateTime& time)
    {
        if (!Sorted())
            return wScheduleV2Item_ProcessExcludeRange(item, time);
        while (started < byStart.size() && inList[byStart[started]]->start <= time)
            holding.push(byStart[started++]);
        while (!holding.empty() && inList[holding.top()]->end <= time)
            holding.pop();
        return holding.empty() ? nullptr : inList[holding.top()];
    }

    /// As `wScheduleV2Item_GetNextExcludeRange`, for times that never go back from one call to the next.
    const DateTimeSpan* Next(const DateTime& time)
    {
        if (!Sorted())
            return wScheduleV2Item_GetNextExcludeRange(item, time);
        while (passed < byStart.size() && inList[byStart[passed]]->end <= time)
            ++passed;
        return passed < byStart.size() ? inList[byStart[passed]] : nullptr;
    }

    /// The first moment from `time` on that no range holds: `time`, or the end of a range. Whichever of the ranges that
    /// hold a time one follows to its end, and on from there, one comes to this moment.
    const DateTime& Free(const DateTime& time)
    {
        if (!Sorted()) {
            const DateTime* free = &time;
            while (const DateTimeSpan* range = wScheduleV2Item_ProcessExcludeRange(item, *free))
                free = &range->end;
            return *free;
        }
        const auto after =
            std::ranges::upper_bound(merged, time.epoch, {}, [](auto& span) { return span.start->epoch; });
        return after != merged.begin() && time < *std::prev(after)->end ? *std::prev(after)->end : time;
    }

private:
    struct Merged {
        const DateTime* start;
        const DateTime* end;
    };

    bool Sorted()
    {
        if (++lookups <= kLookupsBeforeSorting)
            return false;
        if (lookups == kLookupsBeforeSorting + 1) {
            for (const DateTimeSpan& range : item.excludeRanges)
                inList.push_back(&range);
            byStart.resize(inList.size());
            for (size_t index = 0; index < inList.size(); ++index)
                byStart[index] = index;
            // Of equal starts, the first in the list stays first, as it is for a look through the list.
            std::ranges::stable_sort(byStart, {}, [&](size_t index) { return inList[index]->start.epoch; });
            for (size_t index : byStart) {
                const DateTimeSpan& range = *inList[index];
                if (range.start >= range.end)
                    continue;
                if (!merged.empty() && range.start <= *merged.back().end)
                    merged.back().end = &std::max(*merged.back().end, range.end);
                else
                    merged.push_back({&range.start, &range.end});
            }
        }
        return true;
    }

    const wScheduleV2Item& item;
    int lookups = 0;
    std::vector<const DateTimeSpan*> inList;
    std::vector<size_t> byStart; ///< Places in `inList`, by start.
    size_t started = 0;          ///< Of `byStart`, those that begin by the last time asked.
    size_t passed = 0;           ///< Of `byStart`, the leading ones that end by the last time asked.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> holding; ///< The first in the list on top.
    std::vector<Merged> merged;                                               ///< Where any range holds, in order.
};

/// Finds an exclusion by its start as `wScheduleV2Item_ProcessExcludeEvent` does. A search that looks for many sorts
/// the list once, so that a long one costs it that sort and no more.
class ExclusionIndex {
public:
    explicit ExclusionIndex(const wScheduleV2Item& of) : item(of) {}

    const Exclusion* Find(const DateTime& start)
    {
        if (++lookups <= kLookupsBeforeSorting)
            return wScheduleV2Item_ProcessExcludeEvent(item, {start, start});
        if (!sorted) {
            for (const Exclusion& exclusion : item.excludeEvents)
                byStart.emplace_back(exclusion.start.epoch, &exclusion);
            std::ranges::stable_sort(byStart, {}, &Entry::first); // The first in the list stays first.
            sorted = true;
        }
        for (auto entry = Lower(start.epoch); entry != byStart.end() && entry->first == start.epoch; ++entry) {
            if (entry->second)
                return entry->second;
        }
        return nullptr;
    }

    /// Before `exclusion` leaves the list.
    void Forget(const Exclusion& exclusion)
    {
        for (auto entry = Lower(exclusion.start.epoch); entry != byStart.end(); ++entry) {
            if (entry->second == &exclusion) {
                entry->second = nullptr;
                break;
            }
        }
    }

private:
    using Entry = std::pair<int64_t, const Exclusion*>;

    std::vector<Entry>::iterator Lower(int64_t epoch)
    {
        return std::ranges::lower_bound(byStart, epoch, {}, &Entry::first);
    }

    const wScheduleV2Item& item;
    int lookups = 0;
    bool sorted = false;
    std::vector<Entry> byStart; ///< Null where one has left the list.
};

/// Marks an excluded occurrence, or deletes its exclusion when that has served its purpose. The exclusion names the
/// occurrence by the start of its window, or by the later start that an exclude range has left it.
ScheduleOccurrence ApplyExclusion(wScheduleV2Item& item, ExclusionIndex& index, const DateTimeSpan& planned,
                                  const DateTimeSpan& left)
{
    const Exclusion* exclusion = index.Find(planned.start);
    if (!exclusion && left.start != planned.start)
        exclusion = index.Find(left.start);
    if (!exclusion)
        return {left};

    const int64_t now = SystemTime();
    if (now < left.end.epoch || (exclusion->move && now < exclusion->move->end.epoch))
        return {left, State::Calculating, true, exclusion->move};

    index.Forget(*exclusion);
    LinkedList_Remove(item.excludeEvents, exclusion);
    item.changed = true;
    return {left};
}

// Weekly items.

bool wScheduleV2Item_ProcessWeekDay(const Week& week, int weekday)
{
    return week.days & (Week::kAllDays | 1 << weekday);
}

/// The windows of a day as its clock places them, in seconds from the day's `LocalDay::midnight`: the earliest start
/// first, and of equal starts the first in the list. Left out are those that cannot take place: a window of which the
/// clock skips every second, as it may on the night that it goes forward, and one that is over when the day begins.
/// Days whose clocks run alike place the windows alike, so a search works them out once for each kind of day.
struct DayWindows {
    int64_t before = 0, after = 0; ///< The day's offsets from UTC.
    int64_t change = 0;            ///< When the clock changes, from midnight; 0 when it does not.
    std::vector<std::pair<int64_t, int64_t>> windows;
};

/// What a weekly search needs of the item's days, made once for the search.
struct WeekDays {
    const Week& week;
    AllowedYearDays allowed = AllowedYearDays_Make(week);
    std::vector<DayWindows> kinds; ///< Of the days met so far.
};

bool Allows(const WeekDays& days, const CalendarDate& date, int weekday)
{
    return wScheduleV2Item_ProcessWeekDay(days.week, weekday) && AllowedYearDays_Holds(days.allowed, date);
}

const DayWindows& WindowsOf(WeekDays& days, const LocalDay& day)
{
    const int64_t change = day.before == day.after ? 0 : day.change - day.midnight;
    for (const DayWindows& kind : days.kinds) {
        if (kind.before == day.before && kind.after == day.after && kind.change == change)
            return kind;
    }

    DayWindows& kind = days.kinds.emplace_back(DayWindows{day.before, day.after, change, {}});
    const int64_t dayStart = DateTime_EpochAt(day, DateTime{});
    // The times of day as the clock shows them: an end written as "25:00:00" shows 01:00, as "01:00:00" does.
    const auto onClock = [](const DateTime& time) { return (time.hour * 60 + time.minute) * 60 + time.second; };
    for (const DateTimeSpan& window : days.week.windows) {
        const int64_t start = DateTime_EpochAt(day, window.start), end = DateTime_EpochAt(day, window.end);
        const bool skipped = onClock(window.start) < onClock(window.end) && start >= end;
        if (!skipped && end > dayStart)
            kind.windows.emplace_back(start - day.midnight, end - day.midnight);
    }
    std::ranges::stable_sort(kind.windows, {}, &std::pair<int64_t, int64_t>::first);
    return kind;
}

/// The earliest window of `kind` on the date of `day`, which `local` places, that is not over at `time`, looking from
/// `next` on; `next` then lies behind it. `time` never goes back from one call to the next, so a window passed over
/// once is over for good.
std::optional<DateTimeSpan> wScheduleV2Item_ProcessWeekDayTime(const DayWindows& kind, const LocalDay& local,
                                                               const DateTime& day, const DateTime& time, size_t& next)
{
    while (next < kind.windows.size() && local.midnight + kind.windows[next].second <= time.epoch)
        ++next;
    if (next == kind.windows.size())
        return std::nullopt;
    const auto [start, end] = kind.windows[next++];
    DateTimeSpan placed{day, day};
    DateTime_SetEpoch(placed.start, local.midnight + start);
    DateTime_SetEpoch(placed.end, local.midnight + end);
    return placed;
}

/// Days from `date` to the next day that `days` allows; 0 when none comes within `kMaxDaysBetweenMatches`.
int DaysToNextAllowedDay(const WeekDays& days, const CalendarDate& date, int weekday)
{
    int yearStart = -Clock_NumDay(date, DayCount::IntoYear); // From `date` to 1 January of `year`.
    int firstWeekday = ((weekday + yearStart) % 7 + 7) % 7;
    for (int year = date.year; yearStart <= kMaxDaysBetweenMatches; ++year) {
        const int length = Clock_DaysInYear(year);
        const int first = std::max(0, 1 - yearStart), end = std::min(length, kMaxDaysBetweenMatches + 1 - yearStart);
        const int found = AllowedYearDays_First(days.allowed, year, firstWeekday, first, end);
        if (found < end)
            return yearStart + found;
        yearStart += length;
        firstWeekday = (firstWeekday + length) % 7;
    }
    return 0;
}

/// Moves `cursor` to the start of the next day that `days` allows. False when there is none.
bool SkipToNextDay(const WeekDays& days, DateTime& cursor)
{
    const int ahead = DaysToNextAllowedDay(days, cursor.date, cursor.weekday);
    const auto [year, month, day] = cursor.date;
    return ahead > 0 && DateTime_New(cursor, year, month, day + ahead, 0, 0, 0) == 0;
}

/// A window that begins inside an exclude range begins at the range's end; nothing is left of one that ends inside.
std::optional<DateTimeSpan> LeftByExcludeRanges(ExcludeRangeIndex& ranges, DateTimeSpan window)
{
    const DateTime& free = ranges.Free(window.start);
    if (free == window.start)
        return window;
    if (free >= window.end)
        return std::nullopt;
    window.start = free;
    return window;
}

struct ExcludeIndexes {
    ExcludeRangeIndex ranges;
    ExclusionIndex exclusions;
};

std::optional<ScheduleOccurrence> FirstInRestOfDay(wScheduleV2Item& item, WeekDays& days, ExcludeIndexes& excludes,
                                                   const DateTime& from, bool includeExcluded)
{
    if (!Allows(days, from.date, from.weekday))
        return std::nullopt;

    const LocalDay local = DateTime_Day(from);
    const DayWindows& kind = WindowsOf(days, local);
    DateTime time = from;
    size_t next = 0;
    while (const auto planned = wScheduleV2Item_ProcessWeekDayTime(kind, local, from, time, next)) {
        time = planned->end;
        const auto window = LeftByExcludeRanges(excludes.ranges, *planned);
        if (!window)
            continue;
        const ScheduleOccurrence occurrence = ApplyExclusion(item, excludes.exclusions, *planned, *window);
        if (includeExcluded || !occurrence.excluded) {
            printf("foundFirst: %s > %s\r\n", window->start.Text().c_str(), window->end.Text().c_str());
            return occurrence;
        }
    }
    return std::nullopt;
}

std::optional<ScheduleOccurrence> FirstPlanned(wScheduleV2Item& item, const DateTime& time, bool includeExcluded)
{
    WeekDays days{item.week};
    ExcludeIndexes excludes{ExcludeRangeIndex(item), ExclusionIndex(item)};
    DateTime cursor = std::max(time, item.startDate);
    for (int examined = 0; examined < kMaxExaminedDays && !(item.endDate && cursor >= *item.endDate); ++examined) {
        if (const DateTimeSpan* range = excludes.ranges.Holding(cursor))
            cursor = range->end;
        else if (const auto occurrence = FirstInRestOfDay(item, days, excludes, cursor, includeExcluded))
            return occurrence;
        else if (!SkipToNextDay(days, cursor))
            break;
    }
    return std::nullopt;
}

std::optional<ScheduleOccurrence> NextOfWeek(wScheduleV2Item& item, const DateTime& time, bool includeExcluded)
{
    const auto planned = FirstPlanned(item, time, includeExcluded);
    const DateTimeSpan* moved = includeExcluded ? nullptr : wScheduleV2Item_GetFirstMovedEvent(item, time);
    if (moved && (!planned || moved->start < planned->start))
        return ScheduleOccurrence{*moved};
    return planned;
}

// Once items.

/// Exclude ranges cut the item into pieces. When they take all that is left, the piece ends before it starts: the item
/// waits for its end without running, and a tool can still lift the exclusion.
std::optional<ScheduleOccurrence> NextOfOnce(const wScheduleV2Item& item, const DateTime& time)
{
    DateTimeSpan piece{DateTime_At(item.startDate, item.once.start),
                       DateTime_At(item.endDate.value_or(item.startDate), item.once.end)};
    if (time >= piece.start && time >= piece.end)
        return std::nullopt;

    if (const DateTimeSpan* last = wScheduleV2Item_GetLastExcludeRange(item, time))
        piece.start = std::max(piece.start, last->end);

    // A piece that begins in one range after another follows the whole chain of them; the log names the first.
    ExcludeRangeIndex ranges(item);
    for (bool first = true; const DateTimeSpan* range = ranges.Next(std::max(time, piece.start)); first = false) {
        if (first)
            printf("Found next excluded range: %s > %s\r\n", range->start.Text().c_str(), range->end.Text().c_str());
        if (range->start > std::max(time, piece.start)) {
            piece.end = std::min(piece.end, range->start);
            break;
        }
        piece.start = range->end;
    }
    return ScheduleOccurrence{piece};
}

} // namespace

bool wScheduleV2Item_ProcessWeekRange(const Week& week, const CalendarDate& date)
{
    const auto intoYear = [&](auto in) { return Clock_NumDay({date.year, in.month, in.day}, DayCount::IntoYear); };
    const auto holdsDate = [&, day = intoYear(date)](const wScheduleV2Item::MonthDayRange& range) {
        return intoYear(range.start) <= day && day < intoYear(range.end);
    };
    return week.ranges.m_Count == 0 || LinkedList_Find(week.ranges, holdsDate);
}

ScheduleOccurrence wScheduleV2Item_Process(wScheduleV2Item& item, int64_t seconds, bool includeExcluded)
{
    using RepeatType = wScheduleV2Item::RepeatType;

    DateTime time;
    if (item.repeatType == RepeatType::Unknown || DateTime_SetEpoch(time, seconds) != 0)
        return {};

    auto next = item.repeatType == RepeatType::Once ? NextOfOnce(item, time) : NextOfWeek(item, time, includeExcluded);
    if (!next)
        return Never();
    next->state = time < next->start ? State::Unactive : State::Active;
    return *next;
}
