#pragma once

#include "Libs/Weak.h"
#include "services/schedules/wScheduleV2Item.h"

struct wSchedulesV2;

/// A named calendar of items that switches eight named outputs, kept in a JSON file. The service owns it.
struct wScheduleV2 : Watchable {
    static constexpr int64_t kNoItem = -1;

    /// Tells the tools how to present the items' values.
    struct ValueSettings {
        bool enabled = false;
        wString unit;
        double max = 0;
        double min = 0;
    };

    /// What the items make of the present second.
    struct Status {
        const wScheduleV2Item* current = nullptr; ///< The running or coming item that starts first.
        bool active = false;
        int64_t secondsToStart = kNoItem;
        int64_t secondsToEnd = kNoItem;
        uint8_t outputBits = 0; ///< Bit 0 is the first output.
    };

    wSchedulesV2* service = nullptr;
    uuid id;
    std::string path;
    wString name;
    ValueSettings value;
    ScheduleOutputNames outputs;
    OwnedList<wScheduleV2Item> items;
    bool needSave = false;
    bool damaged = false;     ///< The file held something that could not be read.
    bool disabled = false;    ///< Set by its holder. The items rest, and the status is that of an empty schedule.
    MonotonicMs nextWork = 0; ///< 0 before the first work.
    Status status;
};

/// Where a change to the list of items comes from. What is loaded is in the file already.
enum class ScheduleChange : bool { Edit, Loading };

inline constexpr const char* wScheduleV2_EventStr[] = {"unknown",         "itemAdded", "itemEdited", "itemActivated",
                                                       "itemUnactivated", "itemEnded", "itemDeleted"};

/// Opens the file of that uuid, whose name and outputs go before those given here, or else makes it. A text that is
/// no uuid gives a random one. Returns 0; -1 without memory; -2 when the file cannot be used, and it stays untouched.
[[nodiscard]] int wScheduleV2_Initialize(wScheduleV2& schedule, wSchedulesV2& service, std::string_view uuidText,
                                         std::string_view name, const ScheduleOutputNames& outputs);

/// Saves what is unsaved, and frees the schedule.
void wScheduleV2_Dispose(Owned<wScheduleV2> schedule);

/// Once a second: works the items, drops those that have ended, updates the status and saves what has changed.
void wScheduleV2_Work(wScheduleV2& schedule, MonotonicMs now);

/// Switches every output with that name, or all of them for null.
void wScheduleV2_SetOutputName(wScheduleV2& schedule, const ScheduleOutputName* name, bool active);

// Items

/// Null when there is none.
wScheduleV2Item* wScheduleV2_GetItem(const wScheduleV2& schedule, std::string_view uuidText);

/// Returns 0; -1 without memory.
[[nodiscard]] int wScheduleV2_AppendItem(wScheduleV2& schedule, Owned<wScheduleV2Item> item, ScheduleChange change);

/// Makes an item and appends it. Returns 0; 1 with the item that has this uuid already; -1 when the JSON is refused;
/// -2 without memory.
[[nodiscard]] int wScheduleV2_CreateItem(wScheduleV2& schedule, const json_value* json, wScheduleV2Item*& out,
                                         ScheduleChange change);

/// Disposes the item. The status follows at once, so the outputs of the others stay as they are.
void wScheduleV2_RemoveItem(wScheduleV2& schedule, const wScheduleV2Item& item, ScheduleChange change);

/// No archive is kept. Returns 0.
int wScheduleV2_ArchiveItem(wScheduleV2& schedule, const wScheduleV2Item& item);

// JSON and files

/// Appends the schedule as JSON. Returns 0; -1 without memory.
[[nodiscard]] int wScheduleV2_GetData(const wScheduleV2& schedule, bool withItems, wString& out);

/// Takes over the name and the value settings that `json` has, and saves. Returns 0; 1 when nothing differs; -1
/// without memory; -2 unless its "version" is 2; -3 when the save fails.
[[nodiscard]] int wScheduleV2_SetData(wScheduleV2& schedule, const json_value* json);

/// Returns 0; -1 without memory; -3 when the file cannot be written. After a failure the next work tries again.
int wScheduleV2_Save(wScheduleV2& schedule);

/// Returns 0; 1 when the file needs repair; -2 when it is missing or empty; -3 when it cannot be read; -4 when it is
/// not JSON; -5 when `wScheduleV2_Read` fails.
[[nodiscard]] int wScheduleV2_Load(wScheduleV2& schedule);

/// Returns 0; 1 when something needed repair; -1 without memory; -2 for a later version, or for what is no object.
[[nodiscard]] int wScheduleV2_Read(wScheduleV2& schedule, const json_value& json);

/// Adds a line to the event log. Returns as `wString_AppendToFile`; -1 without memory.
[[nodiscard]] int wScheduleV2_WriteEvent(const wScheduleV2& schedule, const wScheduleV2Item* item,
                                         wScheduleV2Item::Event event);
