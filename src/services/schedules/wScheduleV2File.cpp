// A schedule as JSON, its file and its event log.

#include "Libs/Format.h"
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wSchedulesV2.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kSaveTimeoutS = 2;
constexpr int kEventLogVersion = 1;

// Starts from 0, so JSON without a readable number counts as version 0: `wScheduleV2_Read` accepts
// that, `wScheduleV2_SetData` does not.
uint32_t VersionOf(const json_value* json)
{
    uint32_t version = 0;
    json_extend_getUIntValueByName(json, "version", version);
    return version;
}

/// Takes over the name and the value settings that are given. Returns 1 when any differed; 0; -1 without memory.
int TakeSettings(wScheduleV2& schedule, const json_value* json)
{
    wScheduleV2::ValueSettings& stored = schedule.value;
    const json_value* value = MemberOf(json, "value");

    // What is not given falls back to the stored value, so a tool can send just the members it
    // changes. Either view may then point into the schedule's own strings.
    const std::string_view name = TextOf(json, "name").value_or(schedule.name.View());
    const std::string_view unit = TextOf(value, "unit").value_or(stored.unit.View());
    wScheduleV2::ValueSettings given{.enabled = stored.enabled,
                                     .max = NumberOf(value, "max").value_or(stored.max),
                                     .min = NumberOf(value, "min").value_or(stored.min)};
    json_extend_getBoolValueByName(value, "enabled", given.enabled);

    if (name == schedule.name.View() && unit == stored.unit.View() && given.enabled == stored.enabled &&
        given.max == stored.max && given.min == stored.min)
        return 0;
    // `unit` may look into `stored.unit`, so it is copied before `stored` is overwritten. The
    // value settings are replaced once both copies have worked; on -1 they stand as before.
    if (wString_Set(given.unit, unit) != 0 || wString_Set(schedule.name, name) != 0)
        return -1;
    stored = std::move(given);
    return 1;
}

// Without an array the outputs stay as they are. With one, all are reset first: three names fill
// places 0 to 2 and leave 3 to 7 at their default. Names past the eighth are ignored.
void ReadOutputs(wScheduleV2& schedule, const json_value& json)
{
    const json_value* names = nullptr;
    if (json_extend_getArrayByName(&json, "outputs", names) != kJsonFound)
        return;

    schedule.outputs = {};
    const json_value* name = names->first;
    for (size_t index = 0; name && index < kScheduleOutputs; ++index, name = name->next)
        schedule.outputs[index] = ScheduleOutputName(name->string);
}

/// Returns 0; -1 without memory.
int ReadItems(wScheduleV2& schedule, const json_value& json)
{
    const json_value* items = nullptr;
    if (const JsonGetterStatus status = json_extend_getArrayByName(&json, "items", items); status != kJsonFound) {
        // A missing "items" just makes a save due; one that is there but cannot be taken as an
        // array counts as damage too.
        schedule.needSave = true;
        schedule.damaged = status != kJsonKeyMissing;
        return 0;
    }

    for (const json_value& element : *items) {
        wScheduleV2Item* item = nullptr;
        // Only a lack of memory ends the loading. An entry that is refused or repeats a uuid is
        // left out with a warning, and the rest still load.
        const int result = wScheduleV2_CreateItem(schedule, &element, item, ScheduleChange::Loading);
        if (result == -2)
            return -1;
        if (result != 0)
            printf("Warning! Found errors in wScheduleV2 \"%s\"!\r\n", schedule.name.CString());
        // `item` may be null after a refusal, and is the earlier entry after a repeated uuid, so
        // `result` is tested first. A default that was filled in asks for a save; something left
        // out is damage as well.
        schedule.needSave |= result != 0 || item->changed;
        schedule.damaged |= result != 0 || item->error;
    }
    return 0;
}

/// Only what is certain counts: a file that merely cannot be reached must not be replaced.
bool IsMissingOrEmpty(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? S_ISREG(info.st_mode) && info.st_size == 0 : errno == ENOENT;
}

} // namespace

int wScheduleV2_GetData(const wScheduleV2& schedule, bool withItems, wString& out)
{
    const wScheduleV2::ValueSettings& value = schedule.value;
    TextBuilder json{out};
    json.Add(Format(R"({"version":%u,"uuid":"%s","name":"%s")", kVersion, schedule.id.text,
                    EscapeJSON(schedule.name.View()).c_str()));
    // Four decimals are kept: a maximum of 1.23456 is written as 1.2346.
    json.Add(Format(R"(,"value":{"enabled":%s,"unit":"%s","max":%2.4lf,"min":%2.4lf})",
                    value.enabled ? "true" : "false", EscapeJSON(value.unit.View()).c_str(), value.max, value.min));

    json.Add(R"(,"outputs":[)");
    for (const char* separator = ""; const ScheduleOutputName& name : schedule.outputs)
        json.Add(Format(R"(%s"%s")", std::exchange(separator, ","), EscapeJSON(name.CString()).c_str()));
    json.Add("]");

    if (withItems) {
        json.Add(R"(,"items":[)");
        for (const char* separator = ""; const wScheduleV2Item& item : schedule.items) {
            json.Add(std::exchange(separator, ","));
            // The item goes straight into `out`, behind the comma that `json` has just put there.
            // A failure is remembered for the result while the loop runs on.
            json.failed |= wScheduleV2Item_Write(item, out) != 0;
        }
        json.Add("]");
    }
    json.Add("}");
    return json.Result();
}

int wScheduleV2_SetData(wScheduleV2& schedule, const json_value* json)
{
    if (VersionOf(json) != kVersion)
        return -2;
    const int changed = TakeSettings(schedule, json);
    if (changed < 0)
        return -1;
    if (!changed)
        return 1;
    return wScheduleV2_Save(schedule) == 0 ? 0 : -3;
}

int wScheduleV2_Save(wScheduleV2& schedule)
{
    printf("wScheduleV2_Save(%s): \r\n", schedule.path.c_str());
    // Set before anything can fail and cleared only once the file is written, so an early return
    // leaves the save due.
    schedule.needSave = true;

    wString text;
    if (wString_Initialize(text, kScheduleTextStep) != 0 || wScheduleV2_GetData(schedule, true, text) != 0)
        return -1;
    if (wString_SaveToFile(text, schedule.path, kSaveTimeoutS) != 0)
        return -3;

    schedule.needSave = false;
    for (wScheduleV2Item& item : schedule.items)
        item.changed = false;
    return 0;
}

int wScheduleV2_Load(wScheduleV2& schedule)
{
    if (IsMissingOrEmpty(schedule.path))
        return -2;
    wString text;
    if (wString_ReadFromFile(text, schedule.path) != 0)
        return -3;

    const LegacyJson json = json_parse(text.View());
    if (!json) {
        printf("JSON error: %s\r\n", json_error_buffer.data());
        return -4;
    }
    const int result = wScheduleV2_Read(schedule, *json);
    return result < 0 ? -5 : result;
}

int wScheduleV2_Read(wScheduleV2& schedule, const json_value& json)
{
    printf("wScheduleV2_Read()\r\n");
    if (json.type != json_value::Type::Object || VersionOf(&json) > kVersion)
        return -2;

    // A new uuid also means a new event log, as that file is named after it.
    if (!uuid_tryParse(schedule.id, TextOf(&json, "uuid").value_or(""))) {
        uuid_Generate(schedule.id);
        schedule.needSave = true;
    }
    if (!TextOf(&json, "name")) {
        // `TakeSettings` keeps the present name when none is given, so the name has to be emptied
        // before that call.
        wString_Clear(schedule.name);
        schedule.needSave = true;
    }
    ReadOutputs(schedule, json);
    // A 1 from `TakeSettings` asks for no save, since the difference came from the JSON being
    // read. The items come last, as their warnings print the name.
    if (TakeSettings(schedule, &json) < 0 || ReadItems(schedule, json) != 0)
        return -1;

    printf("wScheduleV2.needSave = %u\r\n", schedule.needSave);
    return schedule.needSave ? 1 : 0;
}

int wScheduleV2_WriteEvent(const wScheduleV2& schedule, const wScheduleV2Item* item, wScheduleV2Item::Event event)
{
    wString line;
    // A line reads 1,1700000000,itemActivated and then the uuid. The event's number is its place
    // in the table, so `Event` and `wScheduleV2_EventStr` must keep the same order.
    if (wString_sprintf(line, "%i,%u,%s,%s\r\n", kEventLogVersion, static_cast<unsigned>(SystemTime()),
                        wScheduleV2_EventStr[ToUnderlying(event)], item ? item->id.text : "NULL") != 0)
        return -1;
    return wString_AppendToFile(line, Format("%s/%s.events", schedule.service->folder.c_str(), schedule.id.text));
}
