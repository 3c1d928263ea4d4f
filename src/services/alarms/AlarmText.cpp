#include "services/alarms/AlarmText.h"

#include "Libs/wString.h"

int AlarmText_Load(const std::string& path, LegacyJson& out)
{
    wString text;
    if (wString_ReadFromFile(text, path) != 0)
        return File_Exist(path) ? kAlarmFileUnreadable : kAlarmFileMissing;
    out = json_parse(text.View());
    return out ? 0 : kAlarmFileUnreadable;
}

int AlarmText_CheckVersion(const json_value& json)
{
    uint32_t version = 0;
    if (json_extend_getUIntValueByName(&json, "version", version) != kJsonFound)
        return -1;
    return version == kAlarmsVersion ? 0 : -2;
}
