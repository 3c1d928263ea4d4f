/*
 * Keeps time series in files where a value's place follows from its time. Reads and writes first
 * turn a time into a slot with `ChronoDB_Calculate` and then work on that slot, reporting its
 * start back to the caller. A file that `ChronoDB_Initialize` has just made needs
 * `ChronoDB_Create` to give it a start, an interval and a type before it can take values. An
 * export formats a second series and copies into it group by group.
 */
#include "services/timeseries/ChronoDB.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/Log.h"
#include "services/timeseries/ChronoDBFile.h"

namespace {

using Type = ComValue_Type;

constexpr std::string_view kDefaultFolder = "cdb";

/// `time` + `count` intervals, or the last time that there is. Intervals come from files and peers.
EpochMs AddIntervals(EpochMs time, uint64_t count, uint64_t intervalMs)
{
    uint64_t span = 0;
    EpochMs sum = 0;
    // The product has to be formed before the sum uses it. Without the cap a huge interval would
    // wrap round to an early time, and the end of a series could seem to lie before its start.
    const bool overflows = __builtin_mul_overflow(count, intervalMs, &span) || __builtin_add_overflow(time, span, &sum);
    return overflows ? UINT64_MAX : sum;
}

/// Returns as `ChronoDB_Initialize`.
int Open(ChronoDB& db, const std::string& path)
{
    const int opened = FileEEPROM_Initialize(db.file, path);
    if (opened < 0) {
        wrintf("FileEEPROM_Initialize: %i", opened);
        return -3;
    }
    if (opened == 1) {
        wrintf("ChronoDB Created file %s", path.c_str());
        return 1;
    }

    const int result = ChronoDB_ReadHeader(db);
    if (result == 0)
        return 0;
    // A failed read says nothing about the header's content, so the file is kept. Any other
    // failure counts as damage and leads to the removal below.
    if (result == kChronoDBUnreadable)
        return -5;
    (void)ChronoDB_Delete(db); // Logged, and the header is as bad either way.
    return -4;
}

/// `value` in the series' type; nothing when it has no business there.
std::optional<ComValue> ToSeriesType(const ComValue& value, Type type)
{
    // Only the two floating types convert into each other; an integer for a FLOAT series, for
    // instance, is refused. Going from DOUBLE to FLOAT can lose digits.
    if (value.type == type)
        return value;
    if (value.type == Type::DOUBLE && type == Type::FLOAT)
        return ComValue::Float(ComValue_ToFloat(value));
    if (value.type == Type::FLOAT && type == Type::DOUBLE)
        return ComValue::Double(ComValue_ToDouble(value));
    return std::nullopt;
}

/// `ChronoDB_SetValue` for a value of the series' type.
int Store(ChronoDB& db, EpochMs& time, const ComValue& value, bool force)
{
    ChronoDBSlot slot;
    if (const int result = ChronoDB_Calculate(db, time, slot); result != 0) {
        wrintf("ChronoDB_Calculate: %i\r\n", result);
        return -3;
    }
    // Set before the write, so the caller learns the start of the slot even when the slot is
    // already filled or writing fails.
    time = slot.start;
    const int result = ChronoDB_WriteValue(db, slot, value, force);
    if (result < 0) {
        wrintf("ChronoDB_WriteValue: %i\r\n", result);
        return -4;
    }
    return result;
}

struct Span {
    EpochMs from;
    EpochMs to;
};

/// What the series has of a span, from the start of a slot; nothing when that is empty.
std::optional<Span> Clamp(const ChronoDB& db, EpochMs from, EpochMs to)
{
    from = std::max(from, db.header.start);
    to = std::min(to, ChronoDB_GetEndTime(db));
    ChronoDBSlot first;
    // The empty span is ruled out first, which also covers one that lies wholly outside the
    // series. The start then moves back to its slot: with a series from 600,000 and slots of
    // 60,000 ms, 690,000 becomes 660,000, so the value in force at `from` is included.
    if (from >= to || ChronoDB_Calculate(db, from, first) != 0)
        return std::nullopt;
    return Span{first.start, to};
}

/// The first time after `time`, in steps of `stepMs`, that lies in another slot. The steps before it would only copy
/// the same value to the same place.
EpochMs NextSample(const ChronoDB& source, EpochMs time, uint64_t stepMs)
{
    // Lies between 1 and the interval, so the subtraction of 1 below cannot wrap. With slots of
    // 60,000 ms, a time 20,000 into its slot has 40,000 left; steps of 15,000 then give 39,999 /
    // 15,000 + 1 = 3, which lands 5,000 into the next slot. Neither interval may be 0.
    const uint64_t leftInSlotMs = source.header.intervalMs - (time - source.header.start) % source.header.intervalMs;
    return AddIntervals(time, (leftInSlotMs - 1) / stepMs + 1, stepMs);
}

/// Each value goes to the time at which its own slot starts. Returns 0, or as `ChronoDB_WriteGroup`.
int CopySamples(ChronoDB& source, Span span, ChronoDB& destination)
{
    ChronoDBGroup read = ChronoDB_ReadGroup(source, 0);
    ChronoDBGroup gathered;
    bool inGap = false;
    // `NextSample` stops at the largest time instead of wrapping, so the condition ends the loop
    // even for extreme intervals.
    for (EpochMs time = span.from; time < span.to; time = NextSample(source, time, destination.header.intervalMs)) {
        ChronoDBSlot from;
        ChronoDBSlot to;
        // The destination slot follows from the start of the source slot, not from `time`. Hourly
        // values exported at 900,000 ms therefore fill slots 0, 4, 8 and so on, and those between
        // stay empty.
        if (ChronoDB_Calculate(source, time, from) != 0 || ChronoDB_Calculate(destination, from.start, to) != 0)
            continue;
        if (from.group != read.number)
            read = ChronoDB_ReadGroup(source, from.group);
        // Samples are collected in memory and written once per group, when the next one belongs to
        // another group. The last group has no successor, so the write after the loop is needed to
        // store it.
        if (to.group != gathered.number) {
            if (const int result = ChronoDB_WriteGroup(destination, gathered); result != 0)
                return result;
            gathered = {to.group};
        }

        const bool found = ChronoDB_CopySlot(source.header.type, read, from.index, gathered, to.index);
        if (!found && !inGap) // One line for a gap, however long it is.
            wrintf("ChronoDB_GetValue: %i\r\n", -3);
        inGap = !found;
    }
    return ChronoDB_WriteGroup(destination, gathered);
}

} // namespace

int ChronoDB_Initialize(ChronoDB& db, std::optional<std::string_view> folder, std::optional<std::string_view> uuidText)
{
    ChronoDB_Dispose(db);
    const std::string directory(folder.value_or(kDefaultFolder));
    if (!directory.empty() && Folder_Create(directory) < 0)
        return -1;
    if (!uuidText)
        uuid_Generate(db.id);
    else if (uuid_Parse(db.id, *uuidText) != 0)
        return -5;

    const int result = Open(db, Format("%s%s%s.cdb", directory.c_str(), directory.empty() ? "" : "/", db.id.text));
    // A failed call leaves a blank record. The results 0 and 1 both keep the file open.
    if (result < 0)
        ChronoDB_Dispose(db);
    return result;
}

int ChronoDB_InitializePtr(std::optional<std::string_view> folder, std::optional<std::string_view> uuidText,
                           Owned<ChronoDB>& out)
{
    // Folds each failure into -2 once the real code is logged, because the caller reads -1 as lack
    // of memory.
    constexpr auto initialize = [](ChronoDB& db, auto... arguments) {
        const int result = ChronoDB_Initialize(db, arguments...);
        if (result < 0)
            wrintf("ChronoDB_Initialize: %i", result);
        return result < 0 ? -2 : result;
    };
    return InitializePtr<initialize>(out, folder, uuidText);
}

int ChronoDB_Create(ChronoDB& db, EpochMs start, uint64_t intervalMs, ComValue_Type type)
{
    return ChronoDB_Format(db, start != 0 ? start : SystemTimeMS(), intervalMs, type);
}

int ChronoDB_SetUnit(ChronoDB& db, std::string_view unit)
{
    // Zeroed and one byte longer than the longest unit, so a terminator always remains;
    // `ChronoDB_Export` reads the unit back as a C string. In UTF-8 "öre/kWh" takes exactly 8
    // bytes and leaves the ninth as 0.
    std::array<char, ChronoDB::kMaxUnitLength + 1> padded{};
    unit.copy(padded.data(), ChronoDB::kMaxUnitLength);
    db.header.unit = padded;
    return ChronoDB_WriteHeader(db);
}

int ChronoDB_Delete(ChronoDB& db)
{
    // The path comes from the open record, so this has to run before `ChronoDB_Dispose` clears it.
    if (File_Remove(db.file.path.View()) != 0) {
        wrintf("ChronoDB Failed to remove file %s", db.file.path.CString());
        return -1;
    }
    wrintf("ChronoDB Removed file %s", db.file.path.CString());
    return 0;
}

void ChronoDB_Dispose(ChronoDB& db)
{
    db = {};
}

void ChronoDB_DisposePtr(Owned<ChronoDB>& db)
{
    DisposePtr<ChronoDB_Dispose>(db);
}

int ChronoDB_SetValue(ChronoDB& db, EpochMs* time, const ComValue& value, bool force)
{
    if (!ComValue_Type_IsKnown(db.header.type))
        return -2;
    const std::optional<ComValue> converted = ToSeriesType(value, db.header.type);
    if (!converted) {
        wrintf("%s != %s\r\n", ComValue_Type_ToString(value.type), ComValue_Type_ToString(db.header.type));
        return -1;
    }

    // A null pointer and a time of 0 both select the present, so epoch 0 itself cannot be
    // addressed. The local copy lets `Store` report the slot's start even when there is no pointer
    // to write through.
    EpochMs at = time && *time != 0 ? *time : SystemTimeMS();
    const int result = Store(db, at, *converted, force);
    if (time)
        *time = at;
    return result;
}

int ChronoDB_GetValue(ChronoDB& db, EpochMs& time, ComValue& value, ChronoDB::Mode mode)
{
    if (!ComValue_Type_IsKnown(db.header.type))
        return -1;
    // Tested ahead of the calculation, so that a failure there can be told apart from a time that
    // is merely too early.
    if (time < db.header.start)
        return -4;
    ChronoDBSlot slot;
    if (ChronoDB_Calculate(db, time, slot) != 0)
        return -2;

    const bool stepBack = mode == ChronoDB::Mode::StepBack && slot.group >= ChronoDB_GetGroupCount(db);
    // The end is exclusive, so the last slot holds the millisecond before it: 3 groups have 24
    // slots, and end - 1 lies in slot 23. The count is tested first because without groups the end
    // equals the start, and end - 1 would fall before it.
    if (stepBack && (ChronoDB_GetGroupCount(db) == 0 || ChronoDB_Calculate(db, ChronoDB_GetEndTime(db) - 1, slot) != 0))
        return -4;
    if (ChronoDB_ReadValue(db, slot, value) != 0)
        return -3;
    time = slot.start;
    return 0;
}

MonotonicMs ChronoDB_GetNextMonTime(const ChronoDB& db, MonotonicMs now, EpochMs wall)
{
    ChronoDBSlot slot;
    // The wall clock gives only the part of the slot already spent; the rest is laid on the steady
    // clock. With slots of 60,000 ms and 42,000 spent, the result is `now` + 18,000.
    const uint64_t spentMs = ChronoDB_Calculate(db, wall, slot) == 0 ? wall - slot.start : 0;
    return AddIntervals(now, 1, db.header.intervalMs - spentMs);
}

EpochMs ChronoDB_GetEndTime(const ChronoDB& db)
{
    // Counts whole groups, so 3 groups end 24 intervals after the start, even if the last slots
    // hold no value.
    return AddIntervals(db.header.start, ChronoDB_GetGroupCount(db) * kChronoDBSlotsPerGroup, db.header.intervalMs);
}

EpochMs ChronoDB_GetMinEndTime(const ChronoDB& db)
{
    if (ChronoDB_GetGroupCount(db) == 0)
        return db.header.start;
    const EpochMs end = ChronoDB_GetEndTime(db);
    // Seven groups are 56 intervals, or 3,360,000 ms with slots of 60,000. A series with fewer
    // groups gets a time before its own start; the minimum keeps the subtraction from passing
    // below 0.
    return end - std::min(end, AddIntervals(0, 7 * kChronoDBSlotsPerGroup, db.header.intervalMs));
}

int ChronoDB_Export(ChronoDB& source, EpochMs from, EpochMs to, uint64_t intervalMs, ChronoDB& destination)
{
    const std::optional<Span> span = Clamp(source, from, to);
    if (!span)
        return -1;
    // The copy takes over the source's type, which is what lets `CopySamples` move slots without
    // converting values.
    if (const int result = ChronoDB_Format(destination, span->from, intervalMs, source.header.type); result != 0) {
        wrintf("ChronoDB_Create: %i\r\n", result);
        return -2;
    }
    if (ChronoDB_SetUnit(destination, source.header.unit.data()) != 0)
        return -3;
    if (const int result = CopySamples(source, *span, destination); result != 0) {
        wrintf("ChronoDB_SetValue: %i\r\n", result);
        return -3;
    }
    return 0;
}

uint64_t ChronoDB_GetExportSize(const ChronoDB& source, EpochMs from, EpochMs to, uint64_t intervalMs)
{
    if (intervalMs == 0)
        return UINT64_MAX;
    const std::optional<Span> span = Clamp(source, from, to);
    if (!span)
        return ChronoDB::kHeaderSize;

    // Dividing both ends separately accounts for the copy's start being rounded down to its
    // interval. From 90,000 to 400,000 at 60,000 ms this gives 6 - 1 = 5, so slots 0 to 5, which
    // fit in one group.
    const uint64_t lastSlot = (span->to - 1) / intervalMs - span->from / intervalMs;
    const uint64_t groups = lastSlot / kChronoDBSlotsPerGroup + 1;
    // Checked before the multiplication below, which could otherwise overflow for a very small
    // interval.
    if (groups > ChronoDB_GetMaxGroupCount(source))
        return UINT64_MAX;
    return ChronoDB::kHeaderSize + groups * ChronoDB_GetGroupSize(source);
}

int ChronoDB_ExportHeaderToBuffer(ChronoDB& db, Buffer& buffer)
{
    std::array<uint8_t, ChronoDB::kHeaderSize> bytes{};
    return ChronoDB_WriteHeaderToMemory(db, bytes) == 0 && Buffer_AddBuffer(buffer, bytes) == 0 ? 0 : -1;
}
