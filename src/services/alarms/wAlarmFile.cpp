// The file of one alarm.

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "services/alarms/AlarmText.h"
#include "services/alarms/wAlarm.h"

namespace {

constexpr uint8_t kMaxPriority = 254;

// Each takes a member that is there and valid, and returns whether it was.

bool Take(const json_value& json, const char* key, bool& out)
{
    return json_extend_getBoolValueByName(&json, key, out) == kJsonFound;
}

bool Take(const json_value& json, const char* key, wString& out)
{
    const char* text = nullptr;
    return json_extend_getStringValueByName(&json, key, text) == kJsonFound && wString_Set(out, text) == 0;
}

template <std::unsigned_integral T>
bool Take(const json_value& json, const char* key, T& out, T max)
{
    double number = 0; // The integer getters would wrap what is out of range.
    if (json_extend_getDblValueByName(&json, key, number) != kJsonFound || !(number >= 0 && number <= max))
        return false;
    out = static_cast<T>(number);
    return true;
}

int Write(const wAlarm& alarm, wString& out)
{
    return wString_sprintf(out,
                           "{\r\n\t\"version\":%u,\r\n\t\"priority\":%u,\r\n\t\"path\":\"%s\",\r\n\t\"title\":\"%s\","
                           "\r\n\t\"description\":\"%s\",\r\n\t\"delay\":%u,\r\n\t\"active\":%s,\r\n\t\"state\":%s,"
                           "\r\n\t\"signed\":%s,\r\n\t\"blocked\":%s,\r\n\t\"counter\":%u\r\n}",
                           kAlarmsVersion, alarm.priority, EscapeJSON(alarm.path.View()).c_str(),
                           EscapeJSON(alarm.title.View()).c_str(), EscapeJSON(alarm.description.View()).c_str(),
                           alarm.delayS, AlarmText_Flag(alarm.active), AlarmText_Flag(alarm.condition),
                           AlarmText_Flag(alarm.isSigned), AlarmText_Flag(alarm.blocked), alarm.counter);
}

} // namespace

int wAlarm_Load(wAlarm& alarm)
{
    LegacyJson json;
    const int loaded = AlarmText_Load(alarm.file, json);
    if (loaded == kAlarmFileUnreadable)
        std::ignore = File_Copy(alarm.file, alarm.file + ".bad"); // The next save replaces it.
    if (loaded != 0)
        return loaded;

    const int result = wAlarm_Read(alarm, *json);
    return result < 0 ? -2 : result;
}

int wAlarm_Read(wAlarm& alarm, const json_value& json)
{
    if (const int result = AlarmText_CheckVersion(json); result != 0)
        return result;

    bool complete = Take(json, "priority", alarm.priority, kMaxPriority);
    complete &= Take(json, "path", alarm.path);
    complete &= Take(json, "title", alarm.title);
    complete &= Take(json, "description", alarm.description);
    complete &= Take(json, "delay", alarm.delayS, UINT32_MAX);
    complete &= Take(json, "active", alarm.active);
    complete &= Take(json, "state", alarm.condition);
    complete &= Take(json, "signed", alarm.isSigned);
    complete &= Take(json, "blocked", alarm.blocked);
    complete &= Take(json, "counter", alarm.counter, UINT32_MAX);

    // A running delay is not stored. It starts anew when the owner's next input counts as a change.
    if (alarm.condition && !alarm.active) {
        alarm.condition = false;
        complete = false;
    }
    return complete ? 0 : 1;
}

int wAlarm_Save(wAlarm& alarm)
{
    wString text;
    const int result = Write(alarm, text) == 0 ? wString_SaveToFile(text, alarm.file) : -1;
    alarm.unsaved = result != 0;
    if (result != 0)
        wrintf("wAlarm_Save(%s): %i\r\n", alarm.file.c_str(), result);
    return result;
}
