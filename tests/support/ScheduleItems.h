#pragma once

#include "Libs/Format.h"
#include "services/schedules/wSchedulesV2.h"
#include "support/JsonSupport.h"
#include "support/Support.h"

inline constexpr const char* kScheduleId = "5c4ed000-0000-4000-8000-000000000001";
inline constexpr const char* kScheduleFile = "wSchedules/5c4ed000-0000-4000-8000-000000000001.json";

inline std::string ItemId(int number)
{
    return Format("17e40000-0000-4000-8000-%012d", number);
}

/// The JSON of a complete item, by default on Mondays and Wednesdays from 08:00 to 10:00. Lists are given without
/// their brackets.
struct ItemText {
    int number = 1;
    const char* title = "Heat";
    const char* startDate = "2023-01-01";
    const char* endDate = "";
    const char* outputs = R"("Fan")";
    bool once = false;
    const char* days = R"("mon","wed")";
    const char* from = "08:00:00";
    const char* to = "10:00:00";
    const char* moreWindows = "";
    const char* season = "";
    const char* ranges = "";
    const char* events = "";

    std::string Text() const
    {
        const std::string time = Format(R"({"start":"%s","end":"%s"})", from, to);
        const std::string repeat = once ? R"({"type":"once","time":)" + time + "}"
                                        : Format(R"({"type":"week","every":1,"days":[%s],"time":[%s%s],"range":[%s]})",
                                                 days, moreWindows, time.c_str(), season);
        return Format(R"({"uuid":"%s","title":"%s","description":"","startDate":"%s","endDate":"%s",)"
                      R"("holidays":"ignore","priority":0,"outputs":[%s],"value":{"enabled":false,"value":0},)"
                      R"("excludes":{"range":[%s],"event":[%s]},"repeat":%s})",
                      ItemId(number).c_str(), title, startDate, endDate, outputs, ranges, events, repeat.c_str());
    }
};

/// Sets the wall clock to a local time, and gives its seconds.
inline int64_t SetLocalTime(const char* text)
{
    DateTime time;
    EXPECT_EQ(DateTime_Parse(time, text), 0) << text;
    g_TestClock.wall = static_cast<EpochMs>(time.epoch) * 1000;
    return time.epoch;
}
