// When an item occurs.

#include "services/schedules/AllowedYearDays.h"

#include <algorithm>
#include <bit>
#include <climits>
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

/// A record that only compares: the lookups below order moments by their seconds alone.
DateTime Moment(int64_t seconds)
{
    DateTime moment;
    moment.epoch = seconds;
    return moment;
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

    /// The first moment after `seconds` that no range holds, when one holds `seconds`: the end of a range. Whichever
    /// of the ranges that hold a time one follows to its end, and on from there, one comes to this moment. Null when
    /// no range holds `seconds`. The times asked may go back.
    const DateTime* Free(int64_t seconds)
    {
        // Until the list is sorted, each range of a chain that runs into the next costs a look through the whole list,
        // so each counts as a lookup: a long chain sorts the list on its way and costs no more than that sort.
        const DateTime* free = nullptr;
        while (!Sorted()) {
            const DateTimeSpan* range = wScheduleV2Item_ProcessExcludeRange(item, free ? *free : Moment(seconds));
            if (!range)
                return free;
            free = &range->end;
        }
        const int64_t from = free ? free->epoch : seconds;
        const auto after = std::ranges::upper_bound(merged, from, {}, [](auto& span) { return span.start->epoch; });
        return after != merged.begin() && from < std::prev(after)->end->epoch ? std::prev(after)->end : free;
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
            // Of equal starts, the first in the list stays first, as it is for a look through the list. They are sorted
            // as (start, place) pairs, so that a comparison reads no range through its pointer.
            std::vector<std::pair<int64_t, size_t>> starts;
            starts.reserve(static_cast<size_t>(item.excludeRanges.m_Count));
            inList.reserve(starts.capacity());
            for (const DateTimeSpan& range : item.excludeRanges) {
                starts.emplace_back(range.start.epoch, inList.size());
                inList.push_back(&range);
            }
            std::ranges::sort(starts);
            byStart.reserve(starts.size());
            for (const auto& [start, index] : starts)
                byStart.push_back(index);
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

    const Exclusion* Find(int64_t start)
    {
        if (!Sorted()) {
            const DateTime at = Moment(start);
            return wScheduleV2Item_ProcessExcludeEvent(item, {at, at});
        }
        for (auto entry = Lower(start); entry != byStart.end() && entry->first == start; ++entry) {
            if (entry->second)
                return entry->second;
        }
        return nullptr;
    }

    /// The earliest start of an exclusion that is later than `seconds`, if any.
    std::optional<int64_t> Following(int64_t seconds)
    {
        if (!Sorted()) {
            const Exclusion* first = Lowest(
                item.excludeEvents, [&](auto& exclusion) { return exclusion.start.epoch > seconds; },
                [](auto& exclusion) { return exclusion.start.epoch; });
            return first ? std::optional(first->start.epoch) : std::nullopt;
        }
        for (auto entry = std::ranges::upper_bound(byStart, seconds, {}, &Entry::first); entry != byStart.end();
             ++entry) {
            if (entry->second)
                return entry->first;
        }
        return std::nullopt;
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

    bool Sorted()
    {
        if (++lookups <= kLookupsBeforeSorting)
            return false;
        if (!sorted) {
            for (const Exclusion& exclusion : item.excludeEvents)
                byStart.emplace_back(exclusion.start.epoch, &exclusion);
            std::ranges::stable_sort(byStart, {}, &Entry::first); // The first in the list stays first.
            sorted = true;
        }
        return true;
    }

    std::vector<Entry>::iterator Lower(int64_t epoch)
    {
        return std::ranges::lower_bound(byStart, epoch, {}, &Entry::first);
    }

    const wScheduleV2Item& item;
    int lookups = 0;
    bool sorted = false;
    std::vector<Entry> byStart; ///< Null where one has left the list.
};

/// The exclusion that hides an occurrence, which is kept until the occurrence and any move of it are over.
struct Hidden {
    const Exclusion* by = nullptr; ///< Null when nothing hides it.
    bool byLaterStart = false;     ///< Found by the start that an exclude range has left it, not by its window's own.
};

/// Finds what hides an occurrence, or deletes the exclusion when that has served its purpose. The exclusion names the
/// occurrence by the start of its window, or by the later start that an exclude range has left it. In seconds.
Hidden ApplyExclusion(wScheduleV2Item& item, ExclusionIndex& index, int64_t plannedStart, int64_t leftStart,
                      int64_t end)
{
    Hidden hidden{index.Find(plannedStart)};
    if (!hidden.by && leftStart != plannedStart)
        hidden = {index.Find(leftStart), true};
    if (!hidden.by)
        return {};

    const int64_t now = SystemTime();
    if (now < end || (hidden.by->move && now < hidden.by->move->end.epoch))
        return hidden;

    index.Forget(*hidden.by);
    LinkedList_Remove(item.excludeEvents, hidden.by);
    item.changed = true;
    return {};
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
    using Window = std::pair<int32_t, int32_t>; ///< Within two days of midnight, either way.

    /// How the clock runs on the day, by which days are told apart.
    struct Clock {
        int64_t before = 0, after = 0; ///< The day's offsets from UTC.
        int64_t change = 0;            ///< When the clock changes, from midnight; 0 when it does not.

        bool operator==(const Clock&) const = default;
    } clock;
    std::vector<Window> windows;
    /// The latest end of the windows below each node of a tree over them, whose leaves stand in the second half, so
    /// that a walk passes over many windows in one step.
    std::vector<int32_t> latestEnds;
};

size_t Leaves(const DayWindows& kind)
{
    return kind.latestEnds.size() / 2;
}

void SetLatestEnds(DayWindows& kind)
{
    const size_t leaves = std::bit_ceil(std::max<size_t>(kind.windows.size(), 1));
    kind.latestEnds.assign(2 * leaves, INT32_MIN);
    for (size_t index = 0; index < kind.windows.size(); ++index)
        kind.latestEnds[leaves + index] = kind.windows[index].second;
    for (size_t node = leaves - 1; node > 0; --node)
        kind.latestEnds[node] = std::max(kind.latestEnds[2 * node], kind.latestEnds[2 * node + 1]);
}

/// The first window from `from` on that ends after `time`; the count of windows when none does.
size_t FirstEndingAfter(const DayWindows& kind, size_t from, int64_t time)
{
    if (from >= kind.windows.size())
        return kind.windows.size();
    size_t node = Leaves(kind) + from;
    while (kind.latestEnds[node] <= time) { // On to the next subtree to the right.
        while (node & 1)
            node >>= 1;
        if (node == 0)
            return kind.windows.size();
        ++node;
    }
    while (node < Leaves(kind))
        node = 2 * node + (kind.latestEnds[2 * node] <= time);
    return node - Leaves(kind);
}

/// The latest end of the windows in [from, to), which is not empty.
int64_t LatestEnd(const DayWindows& kind, size_t from, size_t to)
{
    int32_t latest = INT32_MIN;
    for (from += Leaves(kind), to += Leaves(kind); from < to; from >>= 1, to >>= 1) {
        if (from & 1)
            latest = std::max(latest, kind.latestEnds[from++]);
        if (to & 1)
            latest = std::max(latest, kind.latestEnds[--to]);
    }
    return latest;
}

/// The first window from `from` on that begins at `time` or later, or after it.
template <bool kAfter>
size_t FirstStarting(const DayWindows& kind, size_t from, int64_t time)
{
    const auto first = kind.windows.begin() + static_cast<ptrdiff_t>(std::min(from, kind.windows.size()));
    const auto found = kAfter
                           ? std::ranges::upper_bound(first, kind.windows.end(), time, {}, &DayWindows::Window::first)
                           : std::ranges::lower_bound(first, kind.windows.end(), time, {}, &DayWindows::Window::first);
    return static_cast<size_t>(found - kind.windows.begin());
}

size_t FirstStartingAt(const DayWindows& kind, size_t from, int64_t time)
{
    return FirstStarting<false>(kind, from, time);
}

size_t FirstStartingAfter(const DayWindows& kind, size_t from, int64_t time)
{
    return FirstStarting<true>(kind, from, time);
}

/// What a weekly search needs of the item's days, made once for the search.
struct WeekDays {
    const Week& week;
    AllowedYearDays allowed = AllowedYearDays_Make(week);
    std::vector<DayWindows> kinds;       ///< Of the days met so far.
    std::optional<CalendarDate> dayDate; ///< The date whose clock `day` holds.
    LocalDay day;
};

bool Allows(const WeekDays& days, const CalendarDate& date, int weekday)
{
    return wScheduleV2Item_ProcessWeekDay(days.week, weekday) && AllowedYearDays_Holds(days.allowed, date);
}

/// The clock of the date of `moment`, which the search looks up once for the date.
const LocalDay& DayOf(WeekDays& days, const DateTime& moment)
{
    const auto same = [&](const CalendarDate& date) {
        return date.year == moment.date.year && date.month == moment.date.month && date.day == moment.date.day;
    };
    if (!days.dayDate || !same(*days.dayDate)) {
        days.day = DateTime_Day(moment);
        days.dayDate = moment.date;
    }
    return days.day;
}

/// The clock of `day` as the times of the date meet it, as the key of its `DayWindows`: a change that comes after the
/// last second of the date, or before its first second and the moment that follows it, leaves a day like any other.
DayWindows::Clock KindOf(const LocalDay& day)
{
    const int64_t first = day.midnight, last = day.midnight + kSecondsPerDay - 1; // On the clock.
    if (day.before == day.after || last - day.before < day.change)
        return {day.before, day.before};
    if (first - day.before >= day.change && first - day.after >= day.change)
        return {day.after, day.after};
    return {day.before, day.after, day.change - day.midnight};
}

const DayWindows& WindowsOf(WeekDays& days, const LocalDay& day)
{
    const DayWindows::Clock key = KindOf(day);
    for (const DayWindows& kind : days.kinds) {
        if (kind.clock == key)
            return kind;
    }

    DayWindows& kind = days.kinds.emplace_back(DayWindows{key});
    const int64_t dayStart = DateTime_EpochAt(day, DateTime{});
    // The times of day as the clock shows them: an end written as "25:00:00" shows 01:00, as "01:00:00" does.
    const auto onClock = [](const DateTime& time) { return (time.hour * 60 + time.minute) * 60 + time.second; };
    for (const DateTimeSpan& window : days.week.windows) {
        const int64_t start = DateTime_EpochAt(day, window.start), end = DateTime_EpochAt(day, window.end);
        const bool skipped = onClock(window.start) < onClock(window.end) && start >= end;
        if (!skipped && end > dayStart)
            kind.windows.emplace_back(start - day.midnight, end - day.midnight);
    }
    std::ranges::stable_sort(kind.windows, {}, &DayWindows::Window::first);
    SetLatestEnds(kind);
    return kind;
}

/// Of the windows of `kind` from `next` on, the one with the earliest start that is not over at `time`, in seconds
/// from midnight; `next` then stands on it. False when there is none. A walk of the day asks with times that never go
/// back, from where the last answer stood, so that a window passed over once is over for good.
bool wScheduleV2Item_ProcessWeekDayTime(const DayWindows& kind, int64_t time, size_t& next)
{
    next = FirstEndingAfter(kind, next, time);
    return next < kind.windows.size();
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

/// Moves `cursor` to the start of the next day that `days` allows, and keeps the clock of that day. False when there
/// is none.
bool SkipToNextDay(WeekDays& days, DateTime& cursor)
{
    const int ahead = DaysToNextAllowedDay(days, cursor.date, cursor.weekday);
    const auto [year, month, day] = cursor.date;
    LocalDay clock;
    const int placed = ahead > 0 ? DateTime_StartOf(cursor, clock, {year, month, day + ahead}) : -1;
    if (placed == 0) {
        days.day = clock;
        days.dayDate = cursor.date;
    }
    return placed >= 0;
}

struct ExcludeIndexes {
    ExcludeRangeIndex ranges;
    ExclusionIndex exclusions;
};

/// The occurrence of a window placed on the date of `from`, from the start that the exclude ranges leave it.
ScheduleOccurrence Occurrence(const DateTime& from, int64_t start, const DateTime* left, int64_t end, Hidden hidden)
{
    ScheduleOccurrence occurrence{{from, from}};
    DateTime_SetEpoch(occurrence.start, start);
    DateTime_SetEpoch(occurrence.end, end);
    if (left)
        occurrence.start = *left;
    if (hidden.by) {
        occurrence.excluded = true;
        occurrence.move = hidden.by->move;
    }
    return occurrence;
}

/// Walks the windows of the day in the order of their starts, each that is not over at the end of the last one taken.
/// A window that begins inside an exclude range begins at the range's end; nothing is left of one that ends inside.
std::optional<ScheduleOccurrence> FirstInRestOfDay(wScheduleV2Item& item, WeekDays& days, ExcludeIndexes& excludes,
                                                   const DateTime& from, bool includeExcluded)
{
    if (!Allows(days, from.date, from.weekday))
        return std::nullopt;

    const LocalDay& local = DayOf(days, from);
    const DayWindows& kind = WindowsOf(days, local);
    const int64_t midnight = local.midnight;
    int64_t time = from.epoch - midnight;
    for (size_t next = 0; wScheduleV2Item_ProcessWeekDayTime(kind, time, next);) {
        const auto [start, end] = kind.windows[next];
        const DateTime* const left = excludes.ranges.Free(midnight + start);
        const int64_t free = left ? left->epoch - midnight : start;
        if (left && free >= end) {
            // Nothing is left of those either that begin after it and before the ranges free, and end by then.
            const size_t beyond = FirstStartingAt(kind, next, free), cut = FirstEndingAfter(kind, next + 1, free);
            time = cut < beyond ? free : LatestEnd(kind, next, beyond);
            next = std::min(cut, beyond);
            continue;
        }

        const Hidden hidden =
            ApplyExclusion(item, excludes.exclusions, midnight + start, midnight + free, midnight + end);
        if (!hidden.by || includeExcluded) {
            ScheduleOccurrence occurrence = Occurrence(from, midnight + start, left, midnight + end, hidden);
            printf("foundFirst: %s > %s\r\n", occurrence.start.Text().c_str(), occurrence.end.Text().c_str());
            return occurrence;
        }
        // The same exclusion hides those after it that begin as it does; and, when it was found by the start that the
        // ranges leave, those that begin before the ranges free and have no exclusion of their own. Each of them ends
        // later, so the exclusion is kept for it too.
        size_t passed = FirstStartingAfter(kind, next, start);
        if (hidden.byLaterStart) {
            const std::optional<int64_t> own = excludes.exclusions.Following(midnight + start);
            passed = std::max(passed, FirstStartingAt(kind, next, own ? std::min(free, *own - midnight) : free));
        }
        time = LatestEnd(kind, next, passed);
        next = passed;
    }
    return std::nullopt;
}

std::optional<ScheduleOccurrence> FirstPlanned(wScheduleV2Item& item, const DateTime& time, bool includeExcluded)
{
    const DateTimeZoneMemo memo; // While the search runs, the clocks of the dates that it has placed stay known.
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
