// How long one schedule item takes to find its next occurrence. Every item recalculates on the one worker thread, so
// the slowest item that a tool can send is set against what a pass of the worker may spend on it.

#include "Libs/Format.h"
#include "Libs/JSON/LegacyJson.h"
#include "services/schedules/wSchedulesV2.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string_view>

namespace {

constexpr int kRepetitions = 9;
constexpr double kRepetitionS = 0.1;
constexpr double kMostMs = 5;           ///< Of one calculation.
constexpr double kMostListingMs = 1000; ///< Of a listing of 365 events of one item.
constexpr const char* kFrom = "2024-03-01 12:00";
constexpr const char* kChainEnd = "2024-03-02 10:43:20"; ///< Of the touching ranges, which begin at 06:00:00.

/// Central Europe twice: as a rule, and as a site usually has it, from a zone file, where a local-time conversion
/// looks through the file's changes and costs several times as much.
struct Zone {
    const char* name;
    const char* tz;
    const char* file = nullptr; ///< Without it the C library would quietly take UTC.
};
constexpr Zone kZones[] = {
    {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"Europe/Stockholm", ":/usr/share/zoneinfo/Europe/Stockholm", "/usr/share/zoneinfo/Europe/Stockholm"},
};

/// The schedule code talks on the standard output, so that goes to nowhere and the report comes here.
FILE* const g_Report = stderr;

void Require(bool condition, const char* problem)
{
    if (condition)
        return;
    std::fprintf(g_Report, "%s\n", problem);
    std::exit(EXIT_FAILURE);
}

/// A weekly item, or a once item. Each search that finds nothing runs its whole course, so those are the slow ones.
struct Subject {
    const char* name;
    const char* days;
    const char* windows;
    const char* season;
    const char* ranges = "";
    const char* events = "";
    const char* startDate = "2023-01-01";
    const char* onceUntil = nullptr; ///< Makes it a once item that runs from `startDate` to this date, at `windows`.

    std::string Json() const
    {
        const std::string repeat =
            onceUntil
                ? Format(R"({"type":"once","time":%s})", windows)
                : Format(R"({"type":"week","every":1,"days":[%s],"time":[%s],"range":[%s]})", days, windows, season);
        return Format(R"({"uuid":"17e40000-0000-4000-8000-000000000001","title":"Bench","description":"",)"
                      R"("startDate":"%s","endDate":"%s","holidays":"ignore","priority":0,"outputs":["Fan"],)"
                      R"("value":{"enabled":false,"value":0},"excludes":{"range":[%s],"event":[%s]},"repeat":%s})",
                      startDate, onceUntil ? onceUntil : "", ranges, events, repeat.c_str());
    }
};

constexpr const char* kLeapDay = R"({"start":"feb,29","end":"mar,1"})";
constexpr const char* kMorning = R"({"start":"08:00:00","end":"10:00:00"})";

/// Each Thursday 29 February up to the year 9999 excluded, so that the search goes from one to the next. The first
/// lies ahead of any clock that runs this, since exclusions of the past are deleted.
std::string EveryLeapThursdayExcluded()
{
    std::string events;
    for (int year = 2052; year <= 9999; ++year) {
        tm day{.tm_mday = 29, .tm_mon = 1, .tm_year = year - 1900};
        const time_t noon = timegm(&day) + 12 * 3600;
        tm fields{};
        gmtime_r(&noon, &fields);
        if (fields.tm_mon == 1 && fields.tm_wday == 4)
            events += Format(R"(%s{"start":"%04d-02-29 08:00:00"})", events.empty() ? "" : ",", year);
    }
    return events;
}

/// "HH:MM:SS" of `seconds` into a day.
std::string TimeOfDay(int seconds)
{
    return Format("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

/// "YYYY-MM-DD" of the day in UTC that holds `time`.
std::string DayOf(time_t time)
{
    tm fields{};
    gmtime_r(&time, &fields);
    return Format("%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

/// Windows of `lengthS` seconds, one every `everyS` seconds from `from` (seconds into the day) for `forS` seconds.
std::string Windows(int from, int forS, int everyS, int lengthS)
{
    std::string list;
    for (int start = from; start < from + forS; start += everyS)
        list += Format(R"(%s{"start":"%s","end":"%s"})", list.empty() ? "" : ",", TimeOfDay(start).c_str(),
                       TimeOfDay(start + lengthS).c_str());
    return list;
}

/// An exclusion of each of `windows` on 1 January 2030.
std::string ExclusionsOn2030(int from, int forS, int everyS)
{
    std::string list;
    for (int start = from; start < from + forS; start += everyS)
        list += Format(R"(%s{"start":"2030-01-01 %s"})", list.empty() ? "" : ",", TimeOfDay(start).c_str());
    return list;
}

/// `count` copies of `range`, as a tool may send them.
std::string Repeated(const char* range, int count)
{
    std::string list;
    for (int copy = 0; copy < count; ++copy)
        list += Format("%s%s", copy ? "," : "", range);
    return list;
}

/// One-day exclude ranges, one for each of `count` days from 2024-03-02 on, latest first, so that the search meets
/// each of them at the end of the list.
std::string DailyExcludeRanges(int count)
{
    std::string list;
    for (int day = count; day > 0; --day) {
        const time_t noon = time_t{1709294400} + day * 86400; // 2024-03-01 12:00 UTC
        list += Format(R"(%s{"start":"%s","end":"%s"})", list.empty() ? "" : ",", DayOf(noon).c_str(),
                       DayOf(noon + 86400).c_str());
    }
    return list;
}

/// An exclusion of the morning of each of `count` days from 2030-01-01 on, latest first. They lie ahead of any clock
/// that runs this, since exclusions of the past are deleted.
std::string DailyExclusions(int count)
{
    std::string list;
    for (int day = count - 1; day >= 0; --day) {
        const time_t noon = time_t{1893499200} + day * 86400; // 2030-01-01 12:00 UTC
        list += Format(R"(%s{"start":"%s 08:00:00"})", list.empty() ? "" : ",", DayOf(noon).c_str());
    }
    return list;
}

/// An exclude range from `from` to `to` on each of `count` days from 2024-03-01 on, in order.
std::string DailyRangesWithin(int count, const char* from, const char* to)
{
    std::string list;
    for (int day = 0; day < count; ++day) {
        const std::string date = DayOf(time_t{1709294400} + day * 86400); // 2024-03-01 12:00 UTC
        list += Format(R"(%s{"start":"%s %s","end":"%s %s"})", list.empty() ? "" : ",", date.c_str(), from,
                       date.c_str(), to);
    }
    return list;
}

/// `count` exclude ranges of a second each, end to end from 06:00:00 on 2024-03-02, in a random order, so that a
/// search that meets the first follows them all.
std::string TouchingRangesInRandomOrder(int count)
{
    std::vector<std::string> ranges;
    for (int second = 6 * 3600; second < 6 * 3600 + count; ++second)
        ranges.push_back(Format(R"({"start":"2024-03-02 %s","end":"2024-03-02 %s"})", TimeOfDay(second).c_str(),
                                TimeOfDay(second + 1).c_str()));
    std::ranges::shuffle(ranges, std::mt19937(20240302));
    std::string list;
    for (const std::string& range : ranges)
        list += Format("%s%s", list.empty() ? "" : ",", range.c_str());
    return list;
}

void SetZone(const Zone& zone)
{
    Require(setenv("TZ", zone.tz, 1) == 0, "Cannot set the zone");
    tzset();
}

int64_t LocalSeconds(const char* text)
{
    DateTime time;
    Require(DateTime_Parse(time, text) == 0, "Cannot read a time");
    return time.epoch;
}

/// How often `part` stands in `text`.
size_t Occurrences(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

void Report(const std::string& what, double figure, double most, const std::string& detail)
{
    ReportFigure(g_Report, what, figure, most, detail);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Require(std::freopen("/dev/null", "w", stdout), "Cannot set up");
    for (const Zone& zone : kZones) {
        if (!zone.file)
            continue;
        std::FILE* const file = std::fopen(zone.file, "rb");
        Require(file != nullptr, Format("Cannot read the zone file %s (Debian's tzdata)", zone.file).c_str());
        std::fclose(file);
    }

    const std::string leapThursdays = EveryLeapThursdayExcluded();
    const std::string manyLeapDays = Repeated(kLeapDay, 100);
    const std::string dailyExcludes = DailyExcludeRanges(4000);
    const std::string dailyExclusions = DailyExclusions(4000);
    // The day of the calculation as well, so that a once item that runs through them all passes the whole chain.
    const std::string chainFromToday = dailyExcludes + R"(,{"start":"2024-03-01","end":"2024-03-02"})";
    const std::string skippedWindows = Windows(2 * 3600, 3600, 2, 1);
    const std::string minuteWindows = Windows(0, 86400, 60, 30);
    const std::string minuteExclusions = ExclusionsOn2030(0, 86400, 60);
    // Four years of days on which a range takes all but the first and the last second, and windows that all begin
    // inside it and end before it does, or after midnight.
    const std::string dayLongRanges = DailyRangesWithin(4 * 365 + 1, "00:00:01", "23:59:59");
    const std::string touchingRanges = TouchingRangesInRandomOrder(17000); // 1 MB of them, to `kChainEnd`.
    const std::string minutesInRanges = Windows(30, 86400, 60, 60);
    const std::string manyInRanges = Windows(30, 80000, 8, 60);
    const Subject chain{"17000-touching-ranges-in-random-order", R"("all")", R"({"start":"06:00:00","end":"11:00:00"})",
                        "", touchingRanges.c_str()};
    const Subject subjects[] = {
        {"ordinary", R"("mon","wed")", kMorning, ""},
        {"leap-days-without-windows", R"("all")", "", kLeapDay},
        {"leap-thursdays-without-windows", R"("thu")", "", kLeapDay},
        {"leap-thursdays-all-excluded", R"("thu")", kMorning, kLeapDay, "", leapThursdays.c_str()},
        // The last Sunday of March is the night on which the clock skips 02:00 to 03:00.
        {"windows-the-clock-skips", R"("sun")",
         R"({"start":"02:00:00","end":"02:20:00"},{"start":"02:20:00","end":"02:40:00"},)"
         R"({"start":"02:40:00","end":"03:00:00"})",
         R"({"start":"mar,25","end":"apr,1"})"},
        {"midnight-windows-every-day", R"("all")", R"({"start":"08:00:00","end":"00:00:00"})", ""},
        {"leap-thursdays-100-ranges", R"("thu")", "", manyLeapDays.c_str()},
        {"4000-days-excluded-latest-first", R"("all")", kMorning, "", dailyExcludes.c_str()},
        {"4000-mornings-excluded-latest-first", R"("all")", kMorning, "", "", dailyExclusions.c_str(), "2030-01-01"},
        {"1800-windows-the-clock-skips", R"("sun")", skippedWindows.c_str(), R"({"start":"mar,25","end":"apr,1"})"},
        {"1440-windows-excluded-on-one-day", R"("all")", minuteWindows.c_str(), "", "", minuteExclusions.c_str(),
         "2030-01-01"},
        {"once-through-4000-days-excluded", "", kMorning, "", chainFromToday.c_str(), "", "2024-01-01", "2040-01-01"},
        {"1440-windows-in-day-long-ranges", R"("all")", minutesInRanges.c_str(), "", dayLongRanges.c_str()},
        {"10000-windows-in-day-long-ranges", R"("all")", manyInRanges.c_str(), "", dayLongRanges.c_str()},
        chain,
    };

    // Each zone reads the items anew, since an item keeps its times as the clock of its zone placed them.
    wScheduleV2 schedule;
    std::vector<Owned<wScheduleV2Item>> items;
    for (const Zone& zone : kZones) {
        SetZone(zone);
        const int64_t from = LocalSeconds(kFrom);
        for (const Subject& subject : subjects) {
            Owned<wScheduleV2Item>& item = items.emplace_back();
            Require(wScheduleV2Item_Initialize(schedule, json_parse(subject.Json()).get(), item) >= 0,
                    "Cannot read an item");
            wScheduleV2Item* const calculated = item.get();
            // Its window must begin where the chain ends, or its figure would no longer be of a search through it.
            if (std::string_view(subject.name) == chain.name) {
                const ScheduleOccurrence found = wScheduleV2Item_Process(*calculated, from, false);
                Require(found.start.Text() == kChainEnd && found.end.Text() == "2024-03-02 11:00:00",
                        "The item of the touching ranges does not begin where they end");
            }
            const Zone* const in = &zone;
            benchmark::RegisterBenchmark(Format("%s in %s", subject.name, zone.name).c_str(),
                                         [calculated, from, in](benchmark::State& state) {
                                             SetZone(*in);
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(
                                                     wScheduleV2Item_Process(*calculated, from, false));
                                         })
                ->Repetitions(kRepetitions)
                ->MinTime(kRepetitionS);
        }
    }

    // A listing calculates each event anew, and stops at 365 of them. Here the item has 365 windows a day, so that all
    // its listed events lie on the day of the chain: each begins where the chain ends, and pays for the search again.
    std::string chainWindows;
    for (int end = 11 * 3600; end < 11 * 3600 + 365; ++end)
        chainWindows +=
            Format(R"(%s{"start":"06:00:00","end":"%s"})", chainWindows.empty() ? "" : ",", TimeOfDay(end).c_str());
    const Subject listed{"17000-touching-ranges-under-365-windows", R"("all")", chainWindows.c_str(), "",
                         touchingRanges.c_str()};
    const ScheduleEventQuery year{"2024-03-02", "2025-03-02"};
    for (const Zone& zone : kZones) {
        SetZone(zone);
        Owned<wScheduleV2Item>& item = items.emplace_back();
        Require(wScheduleV2Item_Initialize(schedule, json_parse(listed.Json()).get(), item) >= 0,
                "Cannot read an item");
        wString events;
        Require(wScheduleV2Item_GetEvents(*item, year, events) == 0 && std::ranges::count(events.View(), '{') == 365,
                "The listed item has not one event for each window");
        Require(Occurrences(events.View(), Format(R"("start":"%s")", kChainEnd)) == 365,
                "The listed item's events do not all begin where the touching ranges end");
        wScheduleV2Item* const listing = item.get();
        const Zone* const in = &zone;
        benchmark::RegisterBenchmark(Format("%s listed in %s", listed.name, zone.name).c_str(),
                                     [listing, in, &year](benchmark::State& state) {
                                         SetZone(*in);
                                         for (auto _ : state) {
                                             wString list;
                                             benchmark::DoNotOptimize(wScheduleV2Item_GetEvents(*listing, year, list));
                                         }
                                     })
            ->Repetitions(3)
            ->MinTime(kRepetitionS);
    }

    BestTimes best;
    benchmark::RunSpecifiedBenchmarks(&best);

    const auto ms = [&](const Subject& subject, const Zone& zone) {
        return best.ns[Format("%s in %s", subject.name, zone.name)] / 1e6;
    };
    std::fprintf(g_Report, "  %-42s", "ms, in");
    for (const Zone& zone : kZones)
        std::fprintf(g_Report, " %28.28s", zone.name);
    std::fprintf(g_Report, "\n");
    for (const Subject& subject : subjects) {
        std::fprintf(g_Report, "  %-42s", subject.name);
        for (const Zone& zone : kZones)
            std::fprintf(g_Report, " %28.3f", ms(subject, zone));
        std::fprintf(g_Report, "\n");
    }
    for (const Zone& zone : kZones) {
        const Subject* slowest = &subjects[0];
        for (const Subject& subject : subjects) {
            if (ms(subject, zone) > ms(*slowest, zone))
                slowest = &subject;
        }
        Report("Slowest item's calculation, ms", ms(*slowest, zone), kMostMs,
               Format("%s, from %s in %s", slowest->name, kFrom, zone.name));
    }
    for (const Zone& zone : kZones) {
        Report("A listing of 365 events of one item, ms",
               best.ns[Format("%s listed in %s", listed.name, zone.name)] / 1e6, kMostListingMs,
               Format("%s, from %s in %s", listed.name, year.start.data(), zone.name));
    }
}
