/*
 * Checks time formatting, calendar arithmetic, date parsing and sun times against fixed values
 * and, for the calendar, against gmtime_r. Tests whose results involve local time call SetTimeZone
 * first, since the zone is state shared by the whole process. The calendar functions take seconds
 * since 1970 as a double, and AbsTime and Clock_PrintDate turn dates into such seconds and back.
 * The solar tests build on that pair to feed dates and moments to sunTime and isNightPeriod.
 */
#include "Libs/CalendarText.h"
#include "Libs/DateTimeMS.h"
#include "Libs/Solar.h"
#include "Libs/wString.h"
#include "support/Support.h"

#include <cmath>

namespace {

// Latitude comes first, then longitude, in degrees with north and east positive.
constexpr Place kNewYork{40.7, -74};
constexpr Place kLulea{65.58, 22.15};
constexpr Place kStockholm{59.33, 18.07};

TEST(TimeText, FormatsInEitherZoneAndNeverLeavesHalfAText)
{
    SetTimeZone(kCentralEurope);
    // A null format selects full date and time, and the 999 milliseconds are dropped, not rounded
    // up to the next second.
    EXPECT_STREQ(ms_time_to_string(nullptr, 999, TimeZone::UTC), "1970-01-01 00:00:00");
    EXPECT_STREQ(ms_time_to_string("%Y %H:%M", 4'102'444'800'000, TimeZone::Local), "2100 01:00");
    // The default text needs 19 characters and a terminator, so eight bytes yield an empty string
    // instead of a cut date.
    char small[8];
    EXPECT_STREQ(ms_time_to_string(nullptr, 0, TimeZone::UTC, small), "");
}

TEST(TimeText, DurationsStartAtTheirLargestUnit)
{
    // Units below the largest are printed even when zero. 90061 is 86400 + 3600 + 60 + 1, and the
    // last row is the final second of the last whole day that 32 bits can count.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "0s"}, {60, "1m 0s"}, {3600, "1h 0m 0s"}, {90061, "1d 1h 1m 1s"}, {4'294'943'999, "49709d 23h 59m 59s"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(seconds_to_string(seconds), text);
        wString out;
        // Printing 5 first proves that the function appends to the string and does not replace it.
        ASSERT_EQ(time_PrintFromSeconds(out, 5), 0);
        ASSERT_EQ(time_PrintFromSeconds(out, seconds), 0);
        EXPECT_EQ(out.View(), "5s" + text);
    }
}

TEST(DateTimeMS, FillsBothHalvesOrSaysWhichFailed)
{
    SetTimeZone(kCentralEurope);
    DateTimeMS moment;
    ASSERT_EQ(DateTimeMS_SetEpoch(moment, 1'700'000'000'023), 0);
    EXPECT_STREQ(moment.utc.text, "2023-11-14 22:13:20.023");
    EXPECT_STREQ(moment.utc.date, "2023-11-14");
    EXPECT_STREQ(moment.local.time, "23:13:20");

    // This moment is out of range in both zones and gives -3, unlike the -4 below, where just one
    // half fails.
    EXPECT_EQ(DateTimeMS_SetEpoch(moment, UINT64_MAX), -3);
    // EST5 is five hours behind UTC, so the local clock still shows 19:00 on 31 December 9999.
    SetTimeZone("EST5");
    EXPECT_EQ(DateTimeMS_SetEpoch(moment, 253'402'300'800'000), -4); // The year 10000 has begun in UTC only.
}

TEST(DateTimeMS, StepsHoursInRealTimeAndDaysOnTheLocalClock)
{
    SetTimeZone(kCentralEurope);
    DateTimeMS moment;
    DateTimeMS_SetEpoch(moment, 1'711'845'000'123); // Half an hour before summer time.
    DateTimeMS later = moment;
    // One real hour after 01:30 the clock reads 03:30, because 02:00 to 03:00 is skipped that
    // night. The milliseconds survive.
    DateTimeMS_AddHours(later);
    EXPECT_STREQ(later.local.text, "2024-03-31 03:30:00.123");

    // A day keeps the clock reading, 01:30, although only 23 real hours pass here. The
    // milliseconds are cleared.
    DateTimeMS_AddDays(moment, 1);
    EXPECT_STREQ(moment.local.text, "2024-04-01 01:30:00.000");
    DateTimeMS_AddDays(moment, -2);
    EXPECT_STREQ(moment.local.text, "2024-03-30 01:30:00.000");

    // Year and month come from the moment, so day 32 of March becomes 1 April 00:00 local, which
    // is 22:00 UTC the day before.
    DateTimeMS_Set(moment, 32, 0, 0, 0, TimeZone::Local);
    EXPECT_STREQ(moment.utc.text, "2024-03-31 22:00:00.000");
    // Month counts from 0 and year from 1900, giving July 2040. Day 31 and hour 22, left out here,
    // are kept from the moment.
    DateTimeMS_SetTM(moment, {.minute = 5, .month = 6, .year = 140}, TimeZone::UTC);
    EXPECT_STREQ(moment.utc.text, "2040-07-31 22:05:00.000");
}

TEST(Calendar, AgreesWithThePlatformOverSixteenCenturies)
{
    SetTimeZone(kCentralEurope);
    // The step is 34 days and 62,417 seconds, so the time of day shifts with each round. Negative
    // times check that division rounds down before 1970.
    for (time_t time = -25'000'000'000; time < 25'000'000'000; time += 3'000'017) {
        tm expected;
        gmtime_r(&time, &expected);
        const auto [date, hour, minute, second] = Clock_PrintDate(static_cast<double>(time));
        ASSERT_TRUE(date.year == expected.tm_year + 1900 && date.month == expected.tm_mon + 1 &&
                    date.day == expected.tm_mday && hour == expected.tm_hour && second == expected.tm_sec)
            << time;
        // AbsTime must invert Clock_PrintDate. It takes no seconds, so they are added here.
        ASSERT_EQ(AbsTime(date, hour, minute) + second, time);
    }
    // Zones count hours west of UTC, so a zone one hour ahead gives -1.
    EXPECT_EQ(Clock_GetTimeZone(), -1);
}

TEST(Calendar, PrintsDirectivesHolidaysAndSummerTime)
{
    // The rows are printed for zone 5 with summer time on: 05:07 UTC becomes 12:07 AM. 28 November
    // is the fourth Thursday and so a holiday, while the 21st prints as a plain weekday. The last
    // four rows pin both changes of the clock, on the first Sunday of April and the last Sunday of
    // October.
    const struct {
        double time;
        const char *format, *text;
    } cases[] = {
        {AbsTime({2024, 11, 28}, 5, 7) + 1.5, "%v %D %r %f", "Thanksgiving Day 11/28/24 12:07:01 AM 01.50"},
        {AbsTime({2024, 11, 21}, 12, 0), "%v %j %Y %q 100%", "Thursday 326 2024 unknown q 100%"},
        {AbsTime({2024, 4, 7}, 6, 59), "%E %G:%M", " 7 01:59"},
        {AbsTime({2024, 4, 7}, 7, 0), "%R", "03:00"},
        {AbsTime({2024, 10, 27}, 5, 59), "%R", "01:59"},
        {AbsTime({2024, 10, 27}, 6, 0), "%R", "01:00"},
    };
    char out[64];
    for (const auto& c : cases) {
        Clock_Print2(out, c.time, c.format, 5, true);
        EXPECT_STREQ(out, c.text);
    }
    // Here a short buffer does cut the text: six bytes hold five letters and the terminator.
    Clock_Print2(std::span(out).first(6), 0, "%B %Y", 0, false);
    EXPECT_STREQ(out, "Janua");
}

TEST(Calendar, ScansNumbersAndNames)
{
    double time = 0;
    EXPECT_EQ(Clock_ScanDateNumber(time, "20000229010203"), 0);
    EXPECT_EQ(time, 951'786'123);
    EXPECT_EQ(Clock_ScanDateNumber(time, "1971"), 0);
    EXPECT_EQ(time, 31'536'000);
    // Refused in turn: half a month field, a letter, 29 February in 2100, which is no leap year,
    // and month 13.
    for (const char* digits : {"19711", "19x1", "21000229", "202413"})
        EXPECT_EQ(Clock_ScanDateNumber(time, digits), 1) << digits;

    EXPECT_EQ(Clock_ScanMonth("SEP"), 9);
    EXPECT_EQ(Clock_ScanMonth("DECEMBER"), 12);
    EXPECT_EQ(Clock_ScanMonth("Sep"), -1);

    int zone = 0;
    bool summerTime = false;
    std::string_view name;
    // Pacific time lies three hours west of Eastern, so taking 3 from the zone while keeping the
    // summer flag turns PDT into EDT.
    ASSERT_EQ(Clock_ScanZone2("PDT", zone, summerTime), 0);
    ASSERT_EQ(Clock_PrintZone2(name, zone - 3, summerTime), 0);
    EXPECT_EQ(name, "EDT");
}

TEST(Strptime, ReadsTheNamedFieldsOrRefuses)
{
    constexpr const char* kStamp = "%Y-%m-%dT%H:%M:%S";
    // A row without a rest expects a refusal. The weekday is not worked out from the date, so the
    // first row says Sun for a Wednesday. Two-digit years split between 68, which is 2068, and 69,
    // which is 1969.
    const struct {
        const char *input, *format, *rest, *fields;
    } cases[] = {
        {"2024-05-01T13:45:07+02:00", kStamp, "+02:00", "Sun 2024-05-01 13:45:07"},
        {"tUE 9 dec 68%", "%a %e %b %y%%", "", "Tue 2068-12-09 00:00:00"},
        {"69", "%b%y", "", "Sun 1969-01-01 00:00:00"},
        {"2024-05-01 13:45:00", kStamp},
        {"2024-", kStamp},
        {"-5", "%d"},
        {"99999999999", "%Y"},
        {"5", "%j"},
        {"5", "%d%"},
    };
    for (const auto& c : cases) {
        // Fields that the format doesn't name keep these starting values, and day 1 makes them a
        // valid date.
        tm fields{.tm_mday = 1};
        // EXPECT_STREQ treats two null pointers as equal, so this line also checks the refusals.
        EXPECT_STREQ(my_strptime(c.input, c.format, fields), c.rest) << c.input;
        if (!c.rest)
            continue;
        char text[32];
        strftime(text, sizeof text, "%a %F %T", &fields);
        EXPECT_STREQ(text, c.fields);
    }
}

TEST(Solar, FindsTheEventsToTheMinute)
{
    // The expected times are UTC. Stockholm's sunrise stays 01:31 although the local clock would
    // show 03:31.
    SetTimeZone(kCentralEurope);
    const struct {
        CalendarDate date;
        Place place;
        SunEvent event;
        int hour, minute;
    } cases[] = {
        {{2024, 3, 20}, {0, 0}, SunEvent::Sunrise, 6, 4},
        {{2024, 3, 20}, {0, 0}, SunEvent::Sunset, 18, 10},
        {{2024, 6, 21}, kStockholm, SunEvent::Sunrise, 1, 31},
        {{2024, 6, 21}, kStockholm, SunEvent::Sunset, 20, 8},
    };
    for (const auto& c : cases) {
        TimeOfDay at;
        EXPECT_EQ(sunTime(c.date, c.place, c.event, at), SunTimeResult::Found);
        EXPECT_EQ(std::pair(at.hour, at.minute), std::pair(c.hour, c.minute));
    }
}

TEST(Solar, KnowsPolarDayAndNight)
{
    constexpr Place kArctic{80, 0};
    // Nonzero fields show that sunTime clears the result when there is no event.
    TimeOfDay at{1, 1, 1};
    EXPECT_EQ(sunTime({2024, 12, 21}, kArctic, SunEvent::Sunrise, at), SunTimeResult::DownAllDay);
    EXPECT_EQ(sunTime({2024, 6, 21}, kArctic, SunEvent::Sunset, at), SunTimeResult::UpAllDay);
    EXPECT_EQ(at.hour + at.minute + at.second, 0);
    EXPECT_TRUE(isNightPeriod(AbsTime({2024, 12, 21}, 12, 0), kArctic));
    EXPECT_FALSE(isNightPeriod(AbsTime({2024, 6, 21}, 0, 0), kArctic));
}

// At each of these places an event crosses 00:00 UTC during the year.
TEST(Solar, EveryDayBelowThePolarCircleHasADayAndANight)
{
    for (const Place place : {kNewYork, kLulea, Place{23.8, 90.4}}) {
        for (int day = 0; day < 366; ++day) {
            // Fifteen degrees are one hour, so solar noon at longitude -74 falls about 4.9 hours
            // after 12:00 UTC. AbsTime gets hours far beyond 23 here and must carry them into
            // days.
            const double noon = AbsTime({2024, 1, 1}, 12 + 24 * day, 0) - place.longitude / 15 * kSecondsPerHour;
            EXPECT_FALSE(isNightPeriod(noon, place)) << place.latitude << ", day " << day;
            EXPECT_TRUE(isNightPeriod(noon + kSecondsPerDay / 2, place)) << place.latitude << ", day " << day;
        }
    }
}

// A logic app can wire any number to the time and the place.
TEST(Solar, WildInputsStillGiveATimeOfDay)
{
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so such values
    // must be caught before any conversion.
    const double values[] = {0, 90, 1e18, -1e300, INFINITY, NAN};
    for (const double time : values) {
        for (const double angle : values) {
            TimeOfDay at;
            std::ignore = sunTime(Clock_PrintDate(time).date, {angle, angle}, SunEvent::Sunset, at);
            EXPECT_TRUE(at.hour >= 0 && at.hour < 24) << time << ", " << angle;
        }
    }
}

} // namespace
