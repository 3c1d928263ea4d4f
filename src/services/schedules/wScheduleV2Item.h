#pragma once

#include "Libs/Clock.h"
#include "Libs/Uuid.h"
#include "Libs/wString.h"
#include "services/schedules/DateTime.h"
#include "services/schedules/ScheduleOutputName.h"

#include <optional>

struct json_value;
struct wScheduleV2;

inline constexpr uint64_t kScheduleStepMs = 1'000;

/// From `start` up to, but not including, `end`.
struct DateTimeSpan {
    DateTime start;
    DateTime end;
};

/// One entry of a schedule: a single occurrence or weekly ones, in local time, less what is excluded or moved.
struct wScheduleV2Item {
    enum class State : uint32_t { Calculating, Unactive, Active, Ended };
    enum class Event : uint32_t { Unknown, Added, Edited, Activated, Unactivated, Ended, Deleted };
    enum class Holidays : uint32_t { Ignore, Exclude, Include, Only };
    enum class RepeatType : uint32_t { Unknown, Once, Week };

    /// Takes out the weekly occurrence that begins at exactly `start`.
    struct Exclusion {
        DateTime start;
        std::optional<DateTimeSpan> move; ///< When it takes place instead.
    };

    struct MonthDay {
        uint8_t month = 1;
        uint8_t day = 1;
    };

    /// The same days of every year, without `end`. A range over the year end holds none.
    struct MonthDayRange {
        MonthDay start;
        MonthDay end;
    };

    struct Week {
        static constexpr uint8_t kAllDays = 0x80;

        uint8_t days = 0;                ///< A bit for each name of `wScheduleV2Item_DaysStr`.
        uint8_t every = 1;               ///< Only kept for the tools.
        OwnedList<DateTimeSpan> windows; ///< Times of day. One that runs over midnight is never active.
        OwnedList<MonthDayRange> ranges; ///< Without any, the whole year.
    };

    wScheduleV2* schedule = nullptr;
    bool changed = false; ///< The file lacks something; cleared by the schedule's save.
    bool error = false;   ///< Something unreadable was left out.

    uuid id;
    wString title;
    wString description;
    DateTime startDate;
    std::optional<DateTime> endDate; ///< The last day of a once item; the first day without a weekly one.
    OwnedList<ScheduleOutputName> outputs;
    OwnedList<DateTimeSpan> excludeRanges;
    OwnedList<Exclusion> excludeEvents;
    RepeatType repeatType = RepeatType::Unknown;
    DateTimeSpan once; ///< Times of day.
    Week week;

    // Only kept for the tools.
    Holidays holidays = Holidays::Ignore;
    int32_t priority = 0;
    bool valueEnabled = false;
    double value = 0;
    bool external = false;

    MonotonicMs nextWork = 0;
    DateTimeSpan next; ///< The running or coming occurrence.
    State state = State::Calculating;
};

/// What `wScheduleV2Item_Process` finds.
struct ScheduleOccurrence : DateTimeSpan {
    static constexpr int64_t kNever = 4294967295; ///< The start and the end in state `Ended`.

    wScheduleV2Item::State state = wScheduleV2Item::State::Calculating;
    bool excluded = false;
    std::optional<DateTimeSpan> move; ///< Where an excluded occurrence has gone.
};

inline constexpr const char* wScheduleV2Item_StateStr[] = {"Calculating", "Unactive", "Active", "Ended"};
inline constexpr const char* wScheduleV2Item_EventStr[] = {"unknown",     "added", "edited", "activated",
                                                           "unactivated", "ended", "deleted"};
inline constexpr const char* wScheduleV2Item_HolidaysStr[] = {"ignore", "exclude", "include", "only"};
inline constexpr const char* wScheduleV2Item_RepeatTypeStr[] = {"unknown", "once", "week"};
inline constexpr const char* wScheduleV2Item_ArchiveReasonStr[] = {"deleted", "ended"};
inline constexpr const char* wScheduleV2Item_DaysStr[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "all"};

/// Tools and stored files spell October "okt".
inline constexpr const char* wScheduleV2Item_MonthStr[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "okt", "nov", "dec"};

/// Makes an item that is in no list yet. Returns as `wScheduleV2Item_Read`; `out` is set unless that is negative.
[[nodiscard]] int wScheduleV2Item_Initialize(wScheduleV2& schedule, const json_value* json,
                                             Owned<wScheduleV2Item>& out);

void wScheduleV2Item_Dispose(Owned<wScheduleV2Item> item);

/// Fills a new item. Returns 0; 1 when a missing or unreadable part got its default; -1 without memory; -2 without a
/// usable "startDate".
[[nodiscard]] int wScheduleV2Item_Read(wScheduleV2Item& item, const json_value* json);

/// Appends the item as JSON. Returns 0; -1 without memory.
[[nodiscard]] int wScheduleV2Item_Write(const wScheduleV2Item& item, wString& out);

/// At most once a second: follows the wall clock through the occurrences, and raises an event when the state changes.
void wScheduleV2Item_Work(wScheduleV2Item& item, int64_t wallSeconds, MonotonicMs now);

/// The first occurrence that ends after `seconds`, with its state at that time. With `includeExcluded` the weekly ones
/// stand where they were planned; without, where they take place. Exclusions of the past are deleted on the way.
/// An item of unknown repeat type stays `Calculating`, so it neither runs nor ends.
ScheduleOccurrence wScheduleV2Item_Process(wScheduleV2Item& item, int64_t seconds, bool includeExcluded);

struct ScheduleEventQuery {
    std::string_view start; ///< Both in any form of `DateTime_Parse`.
    std::string_view end;
    int32_t pageSize = 0; ///< 0 for no paging.
    int32_t page = 0;     ///< From 0.
    bool includeExcluded = true;
};

/// Appends the occurrences of a span as JSON objects with commas between them; only its first 365 can be had.
/// Returns 0; -1 when a time does not parse; -2 for an unknown repeat type; -3 without memory.
[[nodiscard]] int wScheduleV2Item_GetEvents(wScheduleV2Item& item, const ScheduleEventQuery& query, wString& out);

/// Tells the tools, and adds a line to the schedule's event log.
void wScheduleV2Item_SetEvent(const wScheduleV2Item& item, wScheduleV2Item::Event event);

/// Sends "ItemEvent". An added or edited item travels with it.
void wScheduleV2Item_BroadcastEvent(const wScheduleV2Item& item, wScheduleV2Item::Event event);
