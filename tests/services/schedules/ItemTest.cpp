/*
 * Checks how one schedule item is read from JSON, finds its next occurrence, lists its events and
 * is written back, with no service running. The fixture holds a single item that Read replaces;
 * NextAt, Events and Written then turn its answers into short strings to compare. Results depend
 * on the process-wide time zone and on the test clock, so a test sets the zone first, then reads
 * the item, then sets the time and asks. Many cases run in a zone without clock changes and in one
 * with them, and must give the same local times. Two further tests take date parsing and the
 * precomputed year days on their own.
 */
#include "Libs/JSON/LegacyJson.h"
#include "services/schedules/AllowedYearDays.h"
#include "support/ScheduleItems.h"

#include <algorithm>
#include <ctime>
#include <random>

namespace {

// Carries its own quotes, because it is spliced into the item's JSON as an array element.
constexpr const char* kAll = R"("all")";
// Expectations are written in local time, so one table serves both zones. An answer that differs
// between them points to arithmetic on seconds where calendar days were needed.
constexpr const char* kZones[] = {"UTC0", kCentralEurope};

/// "HH:MM:SS" of `seconds` into a day.
std::string TimeOfDay(int seconds)
{
    // The operators run from left to right, so the minutes are the whole minutes modulo 60: 48800
    // gives 13 hours, 813 % 60 = 33 minutes and 20 seconds, that is "13:33:20".
    return Format("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

class ScheduleItem : public testing::Test {
protected:
    wScheduleV2 schedule;
    Owned<wScheduleV2Item> item;

    // Returns 0 for a complete item, 1 for one that was repaired and a negative code for one that
    // was refused. The parsed JSON is a temporary that lives until the end of this statement.
    int Read(const std::string& json) { return wScheduleV2Item_Initialize(schedule, json_parse(json).get(), item); }

    std::string Written() const
    {
        wString text;
        EXPECT_EQ(wScheduleV2Item_Write(*item, text), 0);
        return text.CString();
    }

    // Sets the clock to `time` and then calculates from that moment. The precision of 16 cuts the
    // seconds off, so 13:33:20 shows as 13:33; a test that cares about seconds has to use Events
    // or the epochs.
    std::string NextAt(const char* time)
    {
        const ScheduleOccurrence next = wScheduleV2Item_Process(*item, SetLocalTime(time), false);
        // An ended item must carry the largest unsigned 32-bit value in both moments. The "?"
        // matches no expectation, so an ended state with other moments fails the test.
        if (next.state == wScheduleV2Item::State::Ended)
            return next.start.epoch == 4294967295 && next.end.epoch == 4294967295 ? "Ended" : "?";
        return Format("%s %.16s %.16s", wScheduleV2Item_StateStr[ToUnderlying(next.state)], next.start.Text().c_str(),
                      next.end.Text().c_str());
    }

    // The listing is a run of objects separated by commas, without enclosing brackets, and is
    // empty when nothing falls in the period.
    std::string Events(const ScheduleEventQuery& query)
    {
        wString text;
        EXPECT_EQ(wScheduleV2Item_GetEvents(*item, query, text), 0);
        return text.CString();
    }

    // Fields of the item that a case leaves out keep the defaults of ItemText: Mondays and
    // Wednesdays from 08:00 to 10:00, starting on 2023-01-01 with no end date.
    struct Case {
        ItemText item;
        const char* time;
        const char* next;
    };

    void CheckInBothZones(std::initializer_list<Case> cases)
    {
        // The zone is set before the item is read, since local dates become epochs by the zone in
        // force at parsing. The ASSERT leaves this function alone when it fails, so the remaining
        // cases are skipped while the calling test goes on.
        for (const char* zone : kZones) {
            SetTimeZone(zone);
            for (const Case& c : cases) {
                ASSERT_EQ(Read(c.item.Text()), 0);
                EXPECT_EQ(NextAt(c.time), c.next) << zone << " at " << c.time << ": " << c.item.Text();
            }
        }
    }
};

// The result code, not the epoch, tells success: "00:59:59" counts from 1970-01-01 local time,
// which in Central Europe is one second before the epoch, so -1 is a valid moment here. The date
// in 2040 lies beyond what a signed 32-bit count of seconds can hold. Each kind of refusal has its
// own code.
TEST(DateTime, ParsesItsFourFormsAndRefusesTheRest)
{
    SetTimeZone(kCentralEurope);
    const struct {
        const char* text;
        int result;
        int64_t epoch;
    } cases[] = {
        {"2024-07-01 12:30:15", 0, 1719829815},
        {"2024-01-01 12:30", 0, 1704108600},
        {"2023-02-29", 0, 1677625200}, // carries over to 1 March
        {"00:59:59", 0, -1},
        {"2040-01-01", 0, 2208985200},
        {"2024-03-31 02:30", 0, 1711846800}, // skipped by the clock: 03:00, when it goes on
        {"2024-10-27 02:30", 0, 1729989000}, // passed twice: the first
        {"2024-10-27 03:00", 0, 1729994400},
        {"08:00", -1, 0},
        {"2024-01-01T12:30:15", -2, 0},
        {"2024/01/01", -3, 0},
        {"tomorrow", -4, 0},
        {"9999-12-32", -5, 0},
        {"2024--1-01", -5, 0},
    };
    for (const auto& c : cases) {
        // A new object for each text, so that the epoch of 0 expected after a refusal cannot be
        // left over from the text before.
        DateTime time;
        EXPECT_EQ(DateTime_Parse(time, c.text), c.result) << c.text;
        EXPECT_EQ(time.epoch, c.epoch) << c.text;
    }
}

// 2024-01-01 is a Monday.
TEST_F(ScheduleItem, FindsTheNextWeeklyOccurrence)
{
    // Listed out of order on purpose: the window at 00:00 stands after the one at 18:00, yet must
    // be found first. The trailing comma is needed because the item's own window follows in the
    // same array.
    constexpr const char* kTwoMore = R"({"start":"18:00:00","end":"19:00:00"},{"start":"00:00:00","end":"00:30:00"},)";
    // The end date of a weekly item is exclusive: 2024-01-04 still lets Wednesday the 3rd run,
    // 2024-01-03 does not, and 1970-01-01 counts as no end date. Seasons exclude their last day
    // too, so reaching 31 December takes "dec,32". A season that runs over the year end, such as
    // December to January, matches no day and ends the item. The cases in late March and October
    // step over the clock changes and must still answer 08:00.
    CheckInBothZones({
        {{}, "2024-01-02 12:00", "Unactive 2024-01-03 08:00 2024-01-03 10:00"},
        {{}, "2024-01-03 08:00", "Active 2024-01-03 08:00 2024-01-03 10:00"},
        {{}, "2024-01-03 10:00", "Unactive 2024-01-08 08:00 2024-01-08 10:00"},
        {{}, "2024-03-27 10:00", "Unactive 2024-04-01 08:00 2024-04-01 10:00"},
        {{}, "2024-10-23 10:00", "Unactive 2024-10-28 08:00 2024-10-28 10:00"},
        {{}, "2024-12-30 10:00", "Unactive 2025-01-01 08:00 2025-01-01 10:00"},
        {{}, "2038-01-19 10:00", "Unactive 2038-01-20 08:00 2038-01-20 10:00"},
        {{.days = kAll}, "2024-02-28 10:00", "Unactive 2024-02-29 08:00 2024-02-29 10:00"},
        {{.moreWindows = kTwoMore}, "2024-01-02 12:00", "Unactive 2024-01-03 00:00 2024-01-03 00:30"},
        {{.moreWindows = kTwoMore}, "2024-01-03 10:00", "Unactive 2024-01-03 18:00 2024-01-03 19:00"},
        {{.startDate = "2024-02-01"}, "2024-01-03 09:00", "Unactive 2024-02-05 08:00 2024-02-05 10:00"},
        {{.endDate = "2024-01-04"}, "2024-01-02 12:00", "Unactive 2024-01-03 08:00 2024-01-03 10:00"},
        {{.endDate = "2024-01-03"}, "2024-01-02 12:00", "Ended"},
        {{.endDate = "1970-01-01"}, "2024-01-02 12:00", "Unactive 2024-01-03 08:00 2024-01-03 10:00"},
        {{.season = R"({"start":"okt,1","end":"okt,3"})"}, "2024-01-02", "Unactive 2024-10-02 08:00 2024-10-02 10:00"},
        {{.season = R"({"start":"dec,15","end":"jan,15"})"}, "2024-01-02", "Ended"},
        {{.days = ""}, "2024-01-02", "Ended"},
        {{.season = R"({"start":"dec,31","end":"dec,32"})"},
         "2025-01-02",
         "Unactive 2025-12-31 08:00 2025-12-31 10:00"},
        // A window over midnight never runs, but keeps the item; an end past 24:00 is the same time of day.
        {{.from = "23:00:00", .to = "01:00:00"}, "2024-01-02 12:00", "Unactive 2024-01-03 23:00 2024-01-03 01:00"},
        {{.from = "23:00:00", .to = "25:00:00"}, "2024-01-02 12:00", "Unactive 2024-01-03 23:00 2024-01-03 01:00"},
    });
}

// The days worked out once must be those that looking at each range gives: over the year end, on 29 February, on
// day 0 and on days beyond the end of a month, in leap and common years alike.
TEST(AllowedYearDays, AgreeWithEachRange)
{
    // The fixed seed repeats the same ranges on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(20240229);
    const auto number = [&](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    // Eight draws out of nine take a day from 0 to 32, close to the real month lengths and just
    // outside them; the ninth takes any byte. The braces evaluate the month before the day, which
    // keeps the sequence of draws fixed.
    const auto monthDay = [&] {
        return wScheduleV2Item::MonthDay{static_cast<uint8_t>(number(1, 12)),
                                         static_cast<uint8_t>(number(0, 8) ? number(0, 32) : number(0, 255))};
    };
    // The edges that random draws might miss: the leap day, a range over the year end, the last
    // day of the year, day 0, and a start on 30 February, which no year has.
    const wScheduleV2Item::MonthDayRange fixed[] = {
        {{2, 29}, {3, 1}}, {{12, 15}, {1, 15}}, {{12, 31}, {12, 32}}, {{1, 0}, {1, 2}}, {{2, 30}, {3, 2}}};

    for (int round = 0; round < 400; ++round) {
        wScheduleV2Item::Week week;
        // Bits 0 to 6 stand for weekdays and 0x80 for every day, so a random byte also covers no
        // day at all and "every day" combined with single days.
        week.days = static_cast<uint8_t>(number(0, 255));
        // The first five rounds take one fixed range each. Later rounds take up to six random
        // ones, which may overlap, or none, as in an item without a season.
        const int count = round < 5 ? 1 : number(0, 6);
        for (int made = 0; made < count; ++made) {
            const auto range = round < 5 ? fixed[round] : wScheduleV2Item::MonthDayRange{monthDay(), monthDay()};
            ASSERT_EQ(LinkedList_AddLast(week.ranges, MakeOwned<wScheduleV2Item::MonthDayRange>(range)), 0);
        }
        // Made once for the week and then asked about four years, so the result must not depend on
        // the year for which it is used.
        const AllowedYearDays allowed = AllowedYearDays_Make(week);

        // Covers both parts of the century rule: 2100 is a common year though divisible by 4, and
        // 2000 is a leap year though divisible by 100.
        for (const int year : {2023, 2024, 2100, 2000}) {
            // Day numbers start at 0, so 31 December is 364 or 365 and the length is one more.
            const int length = Clock_NumDay({year, 12, 31}, DayCount::IntoYear) + 1;
            // Need not be the true weekday of 1 January in that year. AllowedYearDays_First gets
            // it as an argument, and the expectation below uses the same value.
            const int firstWeekday = number(0, 6);
            std::vector<bool> expected;
            for (int day = 0; day < length; ++day) {
                // Rebuilds the date from its number in the year. In 2024 day 59 lies in February,
                // whose first day has number 31, so the day is 59 - 31 + 1 = 29. The check that
                // follows confirms that the date leads back to the same number.
                const CalendarDate date{year, Clock_MonthNum(day, year),
                                        day - Clock_NumDay({year, Clock_MonthNum(day, year), 1}, DayCount::IntoYear) +
                                            1};
                ASSERT_EQ(Clock_NumDay(date, DayCount::IntoYear), day);
                const bool inRange = wScheduleV2Item_ProcessWeekRange(week, date);
                // AllowedYearDays_Holds is compared with the ranges alone; the weekday enters in
                // the expectation for AllowedYearDays_First.
                EXPECT_EQ(AllowedYearDays_Holds(allowed, date), inRange)
                    << date.month << "-" << date.day << " " << year;
                // The remainder binds tighter than the shift, and the shift tighter than the or.
                // With a first weekday of 3, day 5 gives 8 % 7 = 1 and the mask 0x82: the bit of
                // that weekday or the one for every day.
                expected.push_back(inRange && week.days & (0x80 | 1 << (firstWeekday + day) % 7));
            }
            for (int trial = 0; trial < 20; ++trial) {
                // The second bound is drawn from the first upwards, so the period may be empty and
                // may begin at the end of the year. In both cases, and when no day fits, the
                // answer must be `to` itself. The loop tests the bound before it reads the vector,
                // which has no element at `length`.
                const int from = number(0, length), to = number(from, length);
                int first = from;
                while (first < to && !expected[first])
                    ++first;
                EXPECT_EQ(AllowedYearDays_First(allowed, year, firstWeekday, from, to), first)
                    << year << " [" << from << ", " << to << ") from weekday " << firstWeekday;
            }
        }
    }
}

// A search that gave up after a fixed number of years would report "Ended" too early here. 29
// February falls on a Thursday in 2024 and again 28 years later, in 2052; after 2080 the missing
// leap day of 2100 stretches the gap to 40 years, until 2120.
TEST_F(ScheduleItem, NeverEndsWhileAnOccurrenceIsLeft)
{
    constexpr const char* kLeapDay = R"({"start":"feb,29","end":"mar,1"})";
    // The occurrence of 3 January moves to the 9th, past the end date of the 4th. The item must
    // stay alive until the moved occurrence is over at 16:00 on the 9th.
    constexpr const char* kLastMoved =
        R"({"start":"2024-01-03 08:00","move":"2024-01-09 14:00","end":"2024-01-09 16:00"})";
    CheckInBothZones({
        {{.days = kAll, .season = R"({"start":"dec,24","end":"dec,25"})"},
         "2023-12-24 10:00",
         "Unactive 2024-12-24 08:00 2024-12-24 10:00"},
        {{.days = kAll, .season = kLeapDay}, "2024-02-29 10:00", "Unactive 2028-02-29 08:00 2028-02-29 10:00"},
        {{.days = R"("thu")", .season = kLeapDay}, "2024-02-29 10:00", "Unactive 2052-02-29 08:00 2052-02-29 10:00"},
        {{.days = R"("thu")", .season = kLeapDay}, "2080-03-01", "Unactive 2120-02-29 08:00 2120-02-29 10:00"},
        {{.days = R"("fri")", .season = R"({"start":"dec,31","end":"dec,32"},{"start":"jan,1","end":"jan,2"})"},
         "2024-01-03",
         "Unactive 2027-01-01 08:00 2027-01-01 10:00"},
        {{.startDate = "2035-01-01"}, "2024-01-02", "Unactive 2035-01-01 08:00 2035-01-01 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2035-01-01"})"},
         "2024-01-02",
         "Unactive 2035-01-01 08:00 2035-01-01 10:00"},
        {{.endDate = "2024-01-04", .events = kLastMoved}, "2024-01-02", "Unactive 2024-01-09 14:00 2024-01-09 16:00"},
        {{.endDate = "2024-01-04", .events = kLastMoved},
         "2024-01-09 15:00",
         "Active 2024-01-09 14:00 2024-01-09 16:00"},
        {{.endDate = "2024-01-04", .events = kLastMoved}, "2024-01-09 16:00", "Ended"},
    });
}

// An exclude range that covers a whole window removes it; one that ends inside a window makes it
// start later. A range up to 09:00 turns 08:00-10:00 into 09:00-10:00, and a single exclusion may
// then name either start, 08:00 or 09:00. An exclusion one second off, at 08:00:01, matches
// nothing.
TEST_F(ScheduleItem, SkipsWhatIsExcludedAndFollowsWhatIsMoved)
{
    // Wednesday's occurrence moves to Thursday afternoon. At 09:00 on Wednesday the old slot must
    // no longer count as active, and after 16:00 on Thursday the usual Mondays and Wednesdays go
    // on.
    constexpr const char* kMoved = R"({"start":"2024-01-03 08:00","move":"2024-01-04 14:00","end":"2024-01-04 16:00"})";
    CheckInBothZones({
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08"})"},
         "2023-12-31",
         "Unactive 2024-01-08 08:00 2024-01-08 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 12:00"})"},
         "2023-12-31",
         "Unactive 2024-01-10 08:00 2024-01-10 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 09:00"})"},
         "2023-12-31",
         "Unactive 2024-01-08 09:00 2024-01-08 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 09:00"})"},
         "2024-01-08 08:30",
         "Unactive 2024-01-08 09:00 2024-01-08 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 09:00"})"},
         "2024-01-08 09:30",
         "Active 2024-01-08 09:00 2024-01-08 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 09:00"})",
          .events = R"({"start":"2024-01-08 08:00:00"})"},
         "2023-12-31",
         "Unactive 2024-01-10 08:00 2024-01-10 10:00"},
        {{.ranges = R"({"start":"2024-01-01","end":"2024-01-08 09:00"})",
          .events = R"({"start":"2024-01-08 09:00:00"})"},
         "2023-12-31",
         "Unactive 2024-01-10 08:00 2024-01-10 10:00"},
        {{.days = kAll, .events = R"({"start":"2024-10-27 08:00:00"})"},
         "2024-10-26 10:00",
         "Unactive 2024-10-28 08:00 2024-10-28 10:00"},
        {{.events = R"({"start":"2024-01-03 08:00:01"})"}, "2024-01-02", "Unactive 2024-01-03 08:00 2024-01-03 10:00"},
        {{.events = kMoved}, "2024-01-01 09:00", "Active 2024-01-01 08:00 2024-01-01 10:00"},
        {{.events = kMoved}, "2024-01-03 09:00", "Unactive 2024-01-04 14:00 2024-01-04 16:00"},
        {{.events = kMoved}, "2024-01-04 16:00", "Unactive 2024-01-08 08:00 2024-01-08 10:00"},
    });
}

// A search that meets many exclude ranges looks them up another way than one that meets few; it must come to the same.
TEST_F(ScheduleItem, FindsTheSameThroughALongListOfExcludeRanges)
{
    // Each day of 1 to 21 January 2024, latest first, and two that touch on the morning of 22 January.
    std::string days;
    // Each range ends at midnight where the next day's range begins, so together they form one
    // chain from 1 to 22 January, given in reverse order.
    for (int day = 21; day >= 1; --day)
        days += Format(R"({"start":"2024-01-%02d","end":"2024-01-%02d"},)", day, day + 1);
    // Built while `days` still ends in a comma, which joins the two further ranges to it. Together
    // they cover 06:00 to 09:00, so a window from 06:30 to 10:00 keeps its last hour.
    const std::string touching = days + R"({"start":"2024-01-22 06:00","end":"2024-01-22 07:00"},)"
                                        R"({"start":"2024-01-22 07:00","end":"2024-01-22 09:00"})";
    // The list used on its own must not end in a comma, or its JSON would be malformed.
    days.pop_back();
    CheckInBothZones({
        {{.days = kAll, .ranges = days.c_str()}, "2023-12-31 12:00", "Unactive 2024-01-22 08:00 2024-01-22 10:00"},
        {{.days = kAll, .from = "06:30:00", .ranges = touching.c_str()},
         "2023-12-31 12:00",
         "Unactive 2024-01-22 09:00 2024-01-22 10:00"},
    });
}

// However the ranges of a chain that run into each other lie in the list, a calculation walks along the chain once,
// and so does each event of a listing. Were it to look through the list for each of them, one calculation here would
// take seconds.
TEST_F(ScheduleItem, WalksALongChainOfExcludeRangesOnce)
{
    constexpr int kLinks = 20000, kChainStart = 8 * 3600; // One second each, from 08:00:00 to 13:33:20.
    // Both ends lie on 2 January, so the seconds passed in must stay below 86400. The latest used
    // here is 48800.
    const auto range = [](int from, int to) {
        return Format(R"({"start":"2024-01-02 %s","end":"2024-01-02 %s"})", TimeOfDay(from).c_str(),
                      TimeOfDay(to).c_str());
    };
    std::vector<std::string> chain;
    for (int start = kChainStart; start < kChainStart + kLinks; ++start)
        chain.push_back(range(start, start + 1));
    // The odd step makes `start` alternate between even and odd. 28800 gives 08:00:01-08:00:02, a
    // repeat of a link, and 29797 gives 08:16:38-08:26:37, which overlaps some 600 links. The loop
    // condition keeps them inside the chain, so its end stays at 13:33:20.
    for (int start = kChainStart; start + 600 < kChainStart + kLinks; start += 997) // And some that overlap or nest.
        chain.push_back(range(start + 1, start + (start % 2 ? 600 : 2)));
    // Shuffled so that neighbours in time are far apart in the list, since a sorted list would
    // hide a search that depends on the order. The seed is fixed to keep the running time
    // comparable.
    std::ranges::shuffle(chain, std::mt19937(20240102));
    std::string ranges;
    for (const std::string& link : chain)
        ranges += (ranges.empty() ? "" : ",") + link;
    // Three windows that begin in the chain and end after it, so that a listing of the day meets it three times.
    constexpr const char* kTwoMore = R"({"start":"08:00:00","end":"14:00:00"},{"start":"08:00:00","end":"14:00:01"},)";
    SetTimeZone(kCentralEurope);
    ASSERT_EQ(Read(ItemText{.days = kAll, .to = "14:00:02", .moreWindows = kTwoMore, .ranges = ranges.c_str()}.Text()),
              0);

    // std::clock counts the processor time of this process, so waiting while other programs run
    // adds little. Reading the 20000 ranges has finished before the measurement starts.
    const std::clock_t start = std::clock();
    const std::string next = NextAt("2024-01-02 07:00");
    const double ms = static_cast<double>(std::clock() - start) * 1000 / CLOCKS_PER_SEC;
    // With the seconds cut off, the three windows look alike here: 13:33 to 14:00. The listing
    // below tells them apart by their ends at 14:00:00, 14:00:01 and 14:00:02.
    EXPECT_EQ(next, "Unactive 2024-01-02 13:33 2024-01-02 14:00");
    // Under the sanitizers one walk takes about a tenth of this, and a look through the list for each range some
    // eight times as long.
    ASSERT_LT(ms, 1500) << "processor time of one calculation";

    EXPECT_EQ(Events({"2024-01-02", "2024-01-03"}), R"({"start":"2024-01-02 13:33:20","end":"2024-01-02 14:00:00"},)"
                                                    R"({"start":"2024-01-02 13:33:20","end":"2024-01-02 14:00:01"},)"
                                                    R"({"start":"2024-01-02 13:33:20","end":"2024-01-02 14:00:02"})");
}

// A walk passes over the windows that a range or an exclusion takes, many at a time; it must come to the same.
TEST_F(ScheduleItem, PassesOverWhatRangesAndExclusionsTake)
{
    std::string dayLong; // All but the first and the last second of 1 to 3 January.
    // One second stays free at each end of a day, so the three ranges do not join into a chain and
    // each has to be passed separately.
    for (int day = 1; day <= 3; ++day)
        dayLong += Format(R"(%s{"start":"2024-01-%02d 00:00:01","end":"2024-01-%02d 23:59:59"})", day > 1 ? "," : "",
                          day, day);
    // On 1 to 3 January the first two windows lie wholly inside the range of their day, and the
    // one over midnight never runs. The first left is 00:00:30-00:01:30 on 4 January, shown
    // without its seconds.
    constexpr const char* kInside = R"({"start":"00:00:30","end":"00:01:30"},{"start":"12:00:00","end":"13:00:00"},)"
                                    R"({"start":"23:00:00","end":"01:00:00"},)";
    // Together with the item's own 08:00-08:30 these make three windows with one start. One
    // exclusion at 08:00 takes all three of that day. On the next day the answer is the window
    // listed first, 08:00-09:00, and not the one that ends first.
    constexpr const char* kOneStart = R"({"start":"08:00:00","end":"09:00:00"},{"start":"08:00:00","end":"10:00:00"},)";
    // The exclude range from 07:00 to 08:00 cuts the first three of these to a start of 08:00,
    // where the item's own window begins as well. An exclusion at 08:00 then takes all four and
    // leaves 08:30-11:00.
    constexpr const char* kLeft = R"({"start":"07:15:00","end":"09:00:00"},{"start":"07:30:00","end":"09:30:00"},)"
                                  R"({"start":"07:45:00","end":"10:00:00"},{"start":"08:30:00","end":"11:00:00"},)";
    constexpr const char* kMorning = R"({"start":"2024-01-02 07:00","end":"2024-01-02 08:00"})";
    // Adds a window that lies wholly inside the morning range. It must be dropped, not turned into
    // an empty occurrence at 08:00.
    const std::string dropped = std::string(R"({"start":"07:10:00","end":"07:50:00"},)") + kLeft;
    CheckInBothZones({
        {{.days = kAll, .moreWindows = kInside, .ranges = dayLong.c_str()},
         "2023-12-31 23:30",
         "Unactive 2024-01-04 00:00 2024-01-04 00:01"},
        {{.days = kAll, .to = "08:30:00", .moreWindows = kOneStart, .events = R"({"start":"2024-01-02 08:00:00"})"},
         "2024-01-02 07:00",
         "Unactive 2024-01-03 08:00 2024-01-03 09:00"},
        {{.days = kAll, .moreWindows = kLeft, .ranges = kMorning, .events = R"({"start":"2024-01-02 08:00:00"})"},
         "2024-01-02 06:30",
         "Unactive 2024-01-02 08:30 2024-01-02 11:00"},
        {{.days = kAll,
          .moreWindows = kLeft,
          .ranges = kMorning,
          .events = R"({"start":"2024-01-02 08:00:00"},{"start":"2024-01-02 07:30:00"})"},
         "2024-01-02 06:30",
         "Unactive 2024-01-02 08:30 2024-01-02 11:00"},
        {{.days = kAll, .moreWindows = kLeft, .ranges = kMorning},
         "2024-01-02 06:30",
         "Unactive 2024-01-02 08:00 2024-01-02 09:00"},
        {{.days = kAll, .moreWindows = dropped.c_str(), .ranges = kMorning},
         "2024-01-02 06:30",
         "Unactive 2024-01-02 08:00 2024-01-02 09:00"},
    });
}

// An item that runs once is a single stretch from the start date at its start time to the end date
// at its end time, here 2023-12-30 08:00 to 2024-01-10 10:00. The end date is therefore the day on
// which it ends, unlike for a weekly item, and without one the item ends on its start date.
// Exclude ranges cut the stretch into parts that count as separate occurrences.
TEST_F(ScheduleItem, CutsAOnceItemAtItsExcludeRanges)
{
    const auto trip = [](const char* ranges) {
        return ItemText{.startDate = "2023-12-30", .endDate = "2024-01-10", .once = true, .ranges = ranges};
    };
    // The second and third range overlap and act as one from 2 to 6 January. What remains is 30
    // December 08:00 to 2 January, 6 to 8 January, and 9 January to 10 January 10:00.
    constexpr const char* kThree =
        R"({"start":"2024-01-08","end":"2024-01-09"},{"start":"2024-01-02","end":"2024-01-04"},)"
        R"({"start":"2024-01-03","end":"2024-01-06"})";
    // A chain long enough to be looked up another way than a short one: the days of 2 to 26 January, latest first.
    std::string chain = R"({"start":"2024-02-01","end":"2024-02-02"})";
    for (int day = 26; day >= 2; --day)
        chain += Format(R"(,{"start":"2024-01-%02d","end":"2024-01-%02d"})", day, day + 1);
    CheckInBothZones({
        {{.startDate = "2024-02-29", .once = true}, "2024-01-01", "Unactive 2024-02-29 08:00 2024-02-29 10:00"},
        {{.startDate = "2023-12-30", .endDate = "2024-02-28", .once = true, .ranges = chain.c_str()},
         "2024-01-02 12:00",
         "Unactive 2024-01-27 00:00 2024-02-01 00:00"},
        {trip(""), "2024-01-10 09:59", "Active 2023-12-30 08:00 2024-01-10 10:00"},
        {trip(""), "2024-01-10 10:00", "Ended"},
        {trip(kThree), "2023-12-01", "Unactive 2023-12-30 08:00 2024-01-02 00:00"},
        {trip(kThree), "2024-01-02", "Unactive 2024-01-06 00:00 2024-01-08 00:00"},
        {trip(kThree), "2024-01-09", "Active 2024-01-09 00:00 2024-01-10 10:00"},
        {trip(R"({"start":"2023-12-20","end":"2024-01-01"})"), "2023-12-01",
         "Unactive 2024-01-01 00:00 2024-01-10 10:00"},
        {trip(R"({"start":"2023-11-01","end":"2023-11-02"},{"start":"2024-02-01","end":"2024-02-02"})"), "2024-01-01",
         "Active 2023-12-30 08:00 2024-01-10 10:00"},
    });

    // The range reaches past the end of the item, so the listing must hold the part before it and
    // no empty part after it.
    ASSERT_EQ(Read(trip(R"({"start":"2024-01-01","end":"2024-02-01"})").Text()), 0);
    EXPECT_EQ(Events({"2023-01-01", "2025-01-01"}), R"({"start":"2023-12-30 08:00:00","end":"2024-01-01 00:00:00"})");

    // The log names the chain by its first range, rather than each of its links every time that the item calculates.
    const ItemText january{.startDate = "2023-12-30", .endDate = "2024-02-28", .once = true, .ranges = chain.c_str()};
    ASSERT_EQ(Read(january.Text()), 0);
    // The chain is listed latest first, yet the log must name its earliest range, 2 to 3 January.
    // The comparison is exact, so a second line of output would fail it.
    EXPECT_EQ(ConsoleOf([&] { NextAt("2024-01-02 12:00"); }),
              "Found next excluded range: 2024-01-02 00:00:00 > 2024-01-03 00:00:00\r\n");
}

TEST_F(ScheduleItem, OccursOnceOnTheNightsOfTheClockChanges)
{
    SetTimeZone(kCentralEurope);
    // The clock goes from 02:00 to 03:00: what of a window lies in that hour is left out.
    const struct {
        const char *from, *to, *time, *next;
    } spring[] = {
        {"02:15:00", "02:45:00", "2024-03-30", "Unactive 2024-04-07 02:15 2024-04-07 02:45"},
        {"02:30:00", "03:30:00", "2024-03-30", "Unactive 2024-03-31 03:00 2024-03-31 03:30"},
        {"02:30:00", "03:30:00", "2024-03-31 03:10", "Active 2024-03-31 03:00 2024-03-31 03:30"},
        {"01:30:00", "02:30:00", "2024-03-31 01:45", "Active 2024-03-31 01:30 2024-03-31 03:00"},
        {"01:30:00", "02:30:00", "2024-03-31 03:00", "Unactive 2024-04-07 01:30 2024-04-07 02:30"},
    };
    // 02:15-02:45 lies wholly in the skipped hour: both ends become 03:00, nothing is left, and
    // the next Sunday is found. 02:30-03:30 keeps 03:00-03:30, and 01:30-02:30 ends when the clock
    // shows 03:00, after half an hour.
    for (const auto& c : spring) {
        ASSERT_EQ(Read(ItemText{.days = R"("sun")", .from = c.from, .to = c.to}.Text()), 0);
        EXPECT_EQ(NextAt(c.time), c.next) << c.from << "-" << c.to << " at " << c.time;
    }
    // The listing must leave out the empty window just as the calculation does.
    ASSERT_EQ(Read(ItemText{.days = R"("sun")", .from = "02:15:00", .to = "02:45:00"}.Text()), 0);
    EXPECT_EQ(Events({"2024-03-30", "2024-04-01"}), "");
    ASSERT_EQ(Read(ItemText{.days = R"("sun")", .from = "02:30:00", .to = "03:30:00"}.Text()), 0);
    EXPECT_EQ(Events({"2024-03-30", "2024-04-01"}), R"({"start":"2024-03-31 03:00:00","end":"2024-03-31 03:30:00"})");
    // An exclusion written with the time of day of the window still finds it.
    const ItemText excluded{
        .days = R"("sun")", .from = "02:30:00", .to = "03:30:00", .events = R"({"start":"2024-03-31 02:30:00"})"};
    ASSERT_EQ(Read(excluded.Text()), 0);
    EXPECT_EQ(NextAt("2024-03-30"), "Unactive 2024-04-07 02:30 2024-04-07 03:30");

    // The clock goes from 03:00 back to 02:00: the hour passes twice, and the window runs in the first.
    ASSERT_EQ(Read(ItemText{.days = R"("sun")", .from = "02:15:00", .to = "02:45:00"}.Text()), 0);
    // Local text can name the first pass of 02:30 alone, so the second is reached by adding 3600
    // seconds to the epoch. The clock shows 02:30 again, but the window must not run a second
    // time.
    const int64_t firstPass = SetLocalTime("2024-10-27 02:30");
    EXPECT_EQ(wScheduleV2Item_Process(*item, firstPass, false).state, wScheduleV2Item::State::Active);
    EXPECT_EQ(wScheduleV2Item_Process(*item, firstPass + 3600, false).start.Text(), "2024-11-03 02:15:00");

    // Windows follow the clock on the wall, not a fixed duration: 01:00 to 04:00 lasts two hours
    // in the night of March and four in that of October.
    ASSERT_EQ(Read(ItemText{.days = R"("sun")", .from = "01:00:00", .to = "04:00:00"}.Text()), 0);
    for (const auto& [day, hours] : {std::pair{"2024-03-31", 2}, {"2024-10-27", 4}}) {
        const ScheduleOccurrence night = wScheduleV2Item_Process(*item, SetLocalTime(day), false);
        EXPECT_EQ(night.end.epoch - night.start.epoch, hours * 3600) << day;
    }
}

TEST_F(ScheduleItem, ListsItsEventsPageByPage)
{
    // Between the start date and the exclusive end date lie two Mondays and two Wednesdays: 25 and
    // 27 March, 1 and 3 April. The second is excluded and the third moved, so each kind of entry
    // occurs in one listing.
    const std::string plain = R"({"start":"2024-03-25 08:00:00","end":"2024-03-25 10:00:00"})";
    const std::string excluded = R"({"start":"2024-03-27 08:00:00","end":"2024-03-27 10:00:00","excluded":true})";
    const std::string target = R"({"start":"2024-04-02 14:00:00","end":"2024-04-02 16:00:00"})";
    const std::string moved = R"({"start":"2024-04-01 08:00:00","end":"2024-04-01 10:00:00","moved":)" + target + "}";
    const std::string last = R"({"start":"2024-04-03 08:00:00","end":"2024-04-03 10:00:00"})";
    const ItemText text{.startDate = "2024-03-24",
                        .endDate = "2024-04-08",
                        .events = R"({"start":"2024-03-27 08:00:00","move":"","end":""},)"
                                  R"({"start":"2024-04-01 08:00","move":"2024-04-02 14:00","end":"2024-04-02 16:00"})"};
    for (const char* zone : kZones) {
        SetTimeZone(zone);
        SetLocalTime("2024-01-01");
        ASSERT_EQ(Read(text.Text()), 0);
        EXPECT_EQ(Events({"2024-01-01", "2025-01-01"}), plain + "," + excluded + "," + moved + "," + last);
        // The last field leaves out what is excluded and lists a moved occurrence at its new time
        // instead of its old one.
        EXPECT_EQ(Events({"2024-01-01", "2025-01-01", 0, 0, false}), plain + "," + target + "," + last);
        // Page size comes before page number, and pages count from 0: size 2 and page 1 give the
        // third and fourth entry. The next query multiplies to more than 32 bits hold and must
        // come back empty, not wrap to an earlier page.
        EXPECT_EQ(Events({"2024-01-01", "2025-01-01", 2, 1}), moved + "," + last);
        EXPECT_EQ(Events({"2024-01-01", "2025-01-01", INT32_MAX, INT32_MAX}), "");
        // An occurrence that is already running when the period begins is listed, while one that
        // starts exactly at the end of the period is not.
        EXPECT_EQ(Events({"2024-03-25 09:00", "2024-03-27 08:00"}), plain);
        EXPECT_FALSE(item->changed);

        // Listing also drops exclusions that are over and marks the item as changed. A moved one
        // counts until its new time has passed, so the move to 2 April stays until 16:00.
        SetLocalTime("2024-04-02 15:00"); // The plain exclusion is past; the moved occurrence still runs.
        Events({"2024-01-01", "2025-01-01"});
        EXPECT_TRUE(item->changed);
        ASSERT_EQ(item->excludeEvents.m_Count, 1);
        EXPECT_TRUE(LinkedList_GetFirst(item->excludeEvents)->move);
    }

    ASSERT_EQ(Read(ItemText{.days = kAll}.Text()), 0);
    // A listing stops at 365 entries, however long the period; 2024 alone has 366 days. Plain
    // events contain one brace each, so counting braces counts events.
    EXPECT_EQ(std::ranges::count(Events({"2024-01-01", "9999-12-31"}), '{'), 365);
}

TEST_F(ScheduleItem, WritesBackAllThatItRead)
{
    // The comparison is on exact text, so member order and number form matter as well. The first
    // item has the optional members, escapes and a "%s" that a format call would consume; the
    // second leaves out "external" and "endDate", which must not appear on writing, and has a
    // single time object instead of an array.
    const char* const items[] = {
        R"({"uuid":"17e40000-0000-4000-8000-000000000001","title":"\"Vår\" \\ \n\u0001","description":"%s/€",)"
        R"("external":true,"startDate":"2024-01-01","endDate":"2040-02-29","holidays":"only","priority":-3,)"
        R"("outputs":["Fläkt","P\""],"value":{"enabled":true,"value":21.5},"excludes":{"range":[{"start":"2024-03-31",)"
        R"("end":"2024-04-02"}],"event":[{"start":"2024-05-01 08:00:00"},{"start":"2024-05-06 08:00:00",)"
        R"("move":"2024-05-07 00:00:00","end":"2024-05-07 01:00:00"}]},"repeat":{"type":"week","every":2,)"
        R"("days":["sun","sat"],"time":[{"start":"00:00:00","end":"01:00:00"}],)"
        R"("range":[{"start":"okt,1","end":"dec,31"}]}})",

        R"({"uuid":"17e40000-0000-4000-8000-000000000002","title":"","description":"","startDate":"2024-01-01",)"
        R"("holidays":"ignore","priority":0,"outputs":[],"value":{"enabled":false,"value":0.0},)"
        R"("excludes":{"range":[],"event":[]},"repeat":{"type":"once","time":{"start":"00:59:59","end":"23:59:59"}}})",
    };
    // EST5 adds a zone west of UTC. In Central Europe the start time 00:59:59 has the epoch -1,
    // which must not be mistaken for a missing time.
    for (const char* zone : {"UTC0", kCentralEurope, "EST5"}) {
        SetTimeZone(zone);
        for (const char* json : items) {
            ASSERT_EQ(Read(json), 0);
            EXPECT_EQ(DumpJson(ParseJson(Written())), json) << zone;
        }
    }
    // Checked on the raw text, because parsing and dumping it again loses the line ends and tabs.
    EXPECT_TRUE(Written().starts_with("{\r\n\t\"uuid\": "));
}

// A start date that cannot be read is the one fault here that refuses the item. Most others are
// repaired with result 1: a bad value falls back to a default or is left out. Names are matched
// exactly, so "Wed" and "oct" are unknown. An output name is cut to 31 bytes without splitting a
// character: the two-byte "ö" after 31 digits goes as a whole.
TEST_F(ScheduleItem, RepairsOrRefusesWhatIsIncomplete)
{
    const struct {
        std::string_view from, to;
        int result;
        const char* written;
    } cases[] = {
        {R"("startDate":"2023-01-01")", R"("startDate":"soon")", -2, ""},
        {R"("title")", R"("x")", 1, R"("title":"No title")"},
        {"17e40000", "nonsense", 1, ""},
        {R"("ignore")", R"("always")", 1, R"("holidays":"ignore")"},
        {R"("value":0)", R"("value":1e999)", 1, R"("value":0.0})"},
        {R"("endDate":"")", R"("endDate":"never")", 1, R"("2023-01-01","holidays")"},
        {R"("wed")", R"("Wed")", 1, R"("days":["mon"])"},
        {R"("wed")", R"("all")", 0, R"("days":["all"])"},
        {R"("range":[]}})", R"("range":[{"start":"oct,1","end":"dec,1"}]}})", 1, R"("range":[]}})"},
        {R"("event":[])", R"("event":[{"move":"2024-01-01"},7])", 1, R"("event":[])"},
        {R"("week")", R"("month")", 1, R"("repeat":{})"},
        {R"("Fan")", R"("","1234567890123456789012345678901ö")", 0, R"(["1234567890123456789012345678901"])"},
    };
    for (const auto& c : cases) {
        // If `from` no longer occurs in the default text, replace throws std::out_of_range, so a
        // case cannot pass by testing an unchanged item.
        std::string json = ItemText{}.Text();
        json.replace(json.find(c.from), c.from.size(), c.to);
        ASSERT_EQ(Read(json), c.result) << json;
        // The result is tested first, because after a refusal there is no new item whose text
        // could be compared.
        EXPECT_TRUE(c.result < 0 || Contains(DumpJson(ParseJson(Written())), c.written)) << Written();
    }
}

} // namespace
