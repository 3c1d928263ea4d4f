/*
 * Fills a schedule item from parsed JSON and tells the caller whether the JSON had to be repaired.
 * One Reader goes through the section readers, carrying the item, the last repaired part and an
 * allocation flag, so a bad field doesn't stop the rest from being read. Helpers ending in Of
 * return an empty optional for unreadable input; Reader::Keep turns that into false, and ForEach
 * turns false into a drop. Only an unreadable start date ends the read early.
 */
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wScheduleV2Item.h"

namespace {

using Item = wScheduleV2Item;

/// The part of an item that needed repair. The last one is printed.
enum class Part : unsigned {
    // The log prints these as numbers, so Holidays shows as 5. A part inserted in the middle
    // renumbers those after it.
    None,
    Uuid,
    Title,
    Description,
    EndDate,
    Holidays,
    Outputs,
    Priority,
    Value,
    Excludes,
    Repeat,
};

struct Reader {
    Item& item;
    Part repaired = Part::None;
    bool outOfMemory = false;

    /// Passes `present` on, and notes the repair when it is false.
    bool Require(bool present, Part part)
    {
        if (!present)
            repaired = part;
        return present;
    }

    /// Notes that something was there and is left out.
    void Drop(Part part)
    {
        // Unlike Require, this also sets the item's error flag, because input was lost and not
        // just filled in with a default.
        repaired = part;
        item.error = true;
    }

    /// Calls `read` with each element of the array under `key`; it tells whether the element was readable.
    void ForEach(const json_value* object, const char* key, Part part, auto read)
    {
        const json_value* array = nullptr;
        // A missing array counts as a repair but not as an error. An empty one is neither.
        if (!Require(json_extend_getArrayByName(object, key, array) == kJsonFound, part))
            return;
        for (const json_value& element : *array) {
            // One unreadable element is left out and the loop goes on with the next.
            if (!read(element))
                Drop(part);
        }
    }

    /// Adds `element` to `list`. Returns whether there was one.
    template <class T>
    bool Keep(OwnedList<T>& list, const std::optional<T>& element)
    {
        // False makes ForEach drop the element. A failed allocation still returns true, since the
        // input itself was readable; it shows up in outOfMemory instead.
        if (!element)
            return false;
        Owned<T> copy = MakeOwned<T>(*element);
        // The null test comes first so that a failed copy is never added to the list. The |= keeps
        // an earlier failure when later elements succeed.
        outOfMemory |= !copy || LinkedList_AddLast(list, std::move(copy)) != 0;
        return true;
    }
};

/// -1 when `name` is not there.
int IndexOf(std::span<const char* const> names, std::string_view name)
{
    const auto found = std::ranges::find(names, name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

/// The day's bit, 0 to 7, or -1.
int wScheduleV2Item_DaysGetIntFromStr(std::string_view name)
{
    return IndexOf(wScheduleV2Item_DaysStr, name);
}

/// 1 to 12, or -1.
int wScheduleV2Item_MonthGetIntFromStr(std::string_view name)
{
    const int index = IndexOf(wScheduleV2Item_MonthStr, name);
    // The table counts from 0 and months from 1, so index 11 gives 12. MonthDayText takes the 1
    // off again.
    return index < 0 ? -1 : index + 1;
}

/// Reads "dec,24" under `key`.
std::optional<Item::MonthDay> wScheduleV2Item_ParseMonthDay(const json_value& object, const char* key)
{
    const char* text = nullptr;
    // Three characters and a terminator. %3c writes no terminator, so the zeroed array has to
    // supply it.
    char name[4] = "";
    unsigned day = 0;
    if (json_extend_getStringValueByName(&object, key, text) != kJsonFound || sscanf(text, "%3c,%u", name, &day) != 2)
        return std::nullopt;

    const int month = wScheduleV2Item_MonthGetIntFromStr(name);
    // Keeps the casts below from wrapping: a day of 256 would otherwise be stored as 0.
    if (month < 0 || day > UINT8_MAX)
        return std::nullopt;
    return Item::MonthDay{static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

std::optional<Item::MonthDayRange> MonthDayRangeOf(const json_value& object)
{
    const auto start = wScheduleV2Item_ParseMonthDay(object, "start");
    const auto end = wScheduleV2Item_ParseMonthDay(object, "end");
    return start && end ? std::optional(Item::MonthDayRange{*start, *end}) : std::nullopt;
}

std::optional<DateTime> TimeOf(const json_value* object, const char* key)
{
    DateTime time;
    return DateTime_Parse(time, TextOf(object, key).value_or("")) == 0 ? std::optional(time) : std::nullopt;
}

// Exclusions store their moved span under "move" and "end", hence the choice of start key.
std::optional<DateTimeSpan> SpanOf(const json_value* object, const char* startKey = "start")
{
    const auto start = TimeOf(object, startKey);
    const auto end = TimeOf(object, "end");
    return start && end ? std::optional(DateTimeSpan{*start, *end}) : std::nullopt;
}

bool HasText(const json_value* object, const char* key)
{
    return !TextOf(object, key).value_or("").empty();
}

std::optional<Item::Exclusion> ExclusionOf(const json_value* object)
{
    const auto start = TimeOf(object, "start");
    const auto move = SpanOf(object, "move");
    // A move is optional, so it counts as unreadable only when both texts are there and the span
    // still fails to parse. With just one of them, the exclusion is kept without a move. With both
    // but one malformed, the whole exclusion is dropped.
    const bool moveUnreadable = !move && HasText(object, "move") && HasText(object, "end");
    return start && !moveUnreadable ? std::optional(Item::Exclusion{*start, move}) : std::nullopt;
}

void ReadIdentity(Reader& in, const json_value* json)
{
    Item& item = in.item;
    // The new id lasts only if the caller saves the item, because reading the same JSON again
    // generates another one.
    if (!in.Require(uuid_tryParse(item.id, TextOf(json, "uuid").value_or("")), Part::Uuid))
        uuid_Generate(item.id);

    const auto title = TextOf(json, "title");
    // Called for its note alone; value_or supplies the default. A title that is present but empty
    // stays empty.
    in.Require(title.has_value(), Part::Title);
    in.outOfMemory |= wString_Set(item.title, title.value_or("No title")) != 0;

    const auto description = TextOf(json, "description");
    in.Require(description.has_value(), Part::Description);
    in.outOfMemory |= wString_Set(item.description, description.value_or("")) != 0;

    // The result is ignored because the writer leaves this key out when it is false, so its
    // absence is normal.
    json_extend_getBoolValueByName(json, "external", item.external);
}

void ReadEndDate(Reader& in, const json_value* json)
{
    // No end date is a valid state and needs no repair. Text that can't be parsed is dropped as an
    // error.
    if (!HasText(json, "endDate"))
        return;
    const auto end = TimeOf(json, "endDate");
    if (!end)
        return in.Drop(Part::EndDate);

    // Stored files give "none" as the local date of time 0.
    if (const DateTime day = DateTime_At(*end); day > DateTime_At(DateTime{}))
        in.item.endDate = day;
}

void ReadSettings(Reader& in, const json_value* json)
{
    Item& item = in.item;
    // A missing or unknown name gives -1 and leaves the field as it was. The cast relies on the
    // table and the enum having the same order.
    const int holidays = IndexOf(wScheduleV2Item_HolidaysStr, TextOf(json, "holidays").value_or(""));
    if (in.Require(holidays >= 0, Part::Holidays))
        item.holidays = static_cast<Item::Holidays>(holidays);

    // An empty string is skipped without a repair, since the result depends on the element's type
    // alone. Keep's result can be ignored here because the optional is always filled.
    in.ForEach(json, "outputs", Part::Outputs, [&](const json_value& name) {
        if (!name.string.empty())
            in.Keep(item.outputs, std::optional(ScheduleOutputName(name.string)));
        return name.type == json_value::Type::String;
    });

    in.Require(json_extend_getIntValueByName(json, "priority", item.priority) == kJsonFound, Part::Priority);

    const json_value* value = MemberOf(json, "value");
    const auto number = NumberOf(value, "value");
    // The flag is read before the number is tested, so "enabled" survives a missing number, which
    // becomes 0. Either one missing notes the same part.
    in.Require(json_extend_getBoolValueByName(value, "enabled", item.valueEnabled) == kJsonFound && number,
               Part::Value);
    item.value = number.value_or(0);
}

void ReadExcludes(Reader& in, const json_value* excludes)
{
    in.ForEach(excludes, "range", Part::Excludes,
               [&](auto& range) { return in.Keep(in.item.excludeRanges, SpanOf(&range)); });
    in.ForEach(excludes, "event", Part::Excludes,
               [&](auto& event) { return in.Keep(in.item.excludeEvents, ExclusionOf(&event)); });
}

void ReadOnce(Reader& in, const json_value* repeat)
{
    // Set before the time is read, so an item with an unreadable time still has this type, with
    // the error flag set.
    in.item.repeatType = Item::RepeatType::Once;
    if (const auto time = SpanOf(MemberOf(repeat, "time")))
        in.item.once = *time;
    else
        in.Drop(Part::Repeat);
}

void ReadWeek(Reader& in, const json_value* repeat)
{
    in.item.repeatType = Item::RepeatType::Week;
    Item::Week& week = in.item.week;

    int32_t every = 1;
    in.Require(json_extend_getIntValueByName(repeat, "every", every) == kJsonFound, Part::Repeat);
    // Clamping comes before the cast: 0 becomes 1 and 300 becomes 255, while a bare cast would
    // turn 256 into 0. Clamping is not noted as a repair.
    week.every = static_cast<uint8_t>(std::clamp(every, 1, UINT8_MAX));

    in.ForEach(repeat, "days", Part::Repeat, [&](const json_value& name) {
        const int bit = wScheduleV2Item_DaysGetIntFromStr(name.string);
        // An unknown name gives -1, which must not reach the shift. Bit 2 adds 4, and a repeated
        // day changes nothing.
        if (bit >= 0)
            week.days |= static_cast<uint8_t>(1 << bit);
        return bit >= 0;
    });
    in.ForEach(repeat, "time", Part::Repeat, [&](auto& window) { return in.Keep(week.windows, SpanOf(&window)); });
    in.ForEach(repeat, "range", Part::Repeat,
               [&](auto& range) { return in.Keep(week.ranges, MonthDayRangeOf(range)); });
}

void ReadRepeat(Reader& in, const json_value* repeat)
{
    // An empty optional equals neither name, so a missing type falls through to Require and is
    // only a repair. An unknown type is dropped as an error. Both leave repeatType alone.
    const auto type = TextOf(repeat, "type");
    if (type == "once")
        ReadOnce(in, repeat);
    else if (type == "week")
        ReadWeek(in, repeat);
    else if (in.Require(type.has_value(), Part::Repeat))
        in.Drop(Part::Repeat);
}

} // namespace

// Returns 0 when nothing needed repair, 1 after a repair, -1 when memory ran out and -2 without a
// readable start date.
int wScheduleV2Item_Read(wScheduleV2Item& item, const json_value* json)
{
    // Checked before anything is stored, so on -2 the item is unchanged.
    const auto start = TimeOf(json, "startDate");
    if (!start)
        return -2;
    item.startDate = DateTime_At(*start);

    Reader in{item};
    ReadIdentity(in, json);
    ReadEndDate(in, json);
    ReadSettings(in, json);
    ReadExcludes(in, MemberOf(json, "excludes"));
    ReadRepeat(in, MemberOf(json, "repeat"));

    // Takes precedence over a repair, because the item may lack texts or list entries that were in
    // the JSON.
    if (in.outOfMemory)
        return -1;
    // Later parts overwrite earlier ones: a bad uuid and a missing priority print 7.
    if (in.repaired == Part::None)
        return 0;
    printf("wScheduleV2Item.needSave: %u\r\n", ToUnderlying(in.repaired));
    return 1;
}
