/*
 * Checks the sunrise and sunset times, countdowns and day and night flags of the solar block
 * against a fixed November day. Times are compared as hours from that day's UTC midnight, so
 * values above 24 fall on the next day. WorkAt sets the clock and runs the block once, after which
 * the outputs are read.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kSolar = 609;
constexpr double kMidnight = 1'699'920'000; // 2023-11-14 00:00 UTC.
constexpr const char* kStockholm = "Latitude=59.33 Longitude=18.07";

class Solar : public BlockTest {
protected:
    void WorkAt(double hours)
    {
        // Step moves the clock on by one second, so it's set one second early: for 3 hours it
        // stands at 02:59:59 and the block works at exactly 03:00:00.
        g_TestClock.wall = static_cast<EpochMs>((kMidnight + hours * 3600 - 1) * 1000);
        Step(1);
    }

    // Not fit for an output of -1, which means no event and would turn into a large negative
    // number of hours; such outputs are compared directly.
    double HoursOf(const char* output) { return (Output<double>(output) - kMidnight) / 3600; }
};

TEST_F(Solar, FindsTheComingEvents)
{
    // In hours from midnight, to within a few minutes.
    const struct {
        const char* place;
        double now, todaysSunset, nextSunset, todaysSunrise, nextSunrise;
        bool night;
    } cases[] = {
        {kStockholm, 3, 14.35, 14.35, 6.7, 6.7, true},
        {kStockholm, 12, 14.35, 14.35, 6.7, 30.75, false},
        {kStockholm, 20, 14.35, 38.3, 30.75, 30.75, true},
        {"Latitude=34.05 Longitude=-118.24", 6, 0.85, 24.85, 38.45, 14.4, true}, // it sets before it rises
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place << " at " << c.now);
        Load(kSolar, c.place);
        WorkAt(c.now);
        EXPECT_EQ(HoursOf("SystemTime"), c.now);
        EXPECT_NEAR(HoursOf("TodaysSunset"), c.todaysSunset, 0.1);
        EXPECT_NEAR(HoursOf("NextSunset"), c.nextSunset, 0.1);
        EXPECT_NEAR(HoursOf("TodaysSunrise"), c.todaysSunrise, 0.1);
        EXPECT_NEAR(HoursOf("NextSunrise"), c.nextSunrise, 0.1);
        EXPECT_NEAR(Output<double>("TimeToNextSunset") / 3600, c.nextSunset - c.now, 0.1);
        EXPECT_NEAR(Output<double>("TimeToNextSunrise") / 3600, c.nextSunrise - c.now, 0.1);
        EXPECT_EQ(Output<bool>("IsNight"), c.night);
        EXPECT_NE(Output<bool>("IsDay"), c.night);
    }
}

TEST_F(Solar, KeepsItsLastEventsOnTheEveOfThePolarNight)
{
    constexpr double kLastDay = 13 * 24; // 27 November.
    Load(kSolar, "Latitude=69.65 Longitude=18.96");
    WorkAt(kLastDay + 6);
    const double sunrise = HoursOf("NextSunrise"), sunset = HoursOf("NextSunset");
    EXPECT_NEAR(sunrise, kLastDay + 10.5, 0.5);

    // At midday the sunrise is past, yet it stays as NextSunrise because the next day has none.
    // The comparison is exact, since the same event must be kept, not a new one found.
    WorkAt((sunrise + sunset) / 2);
    EXPECT_EQ(HoursOf("NextSunrise"), sunrise);
    WorkAt(kLastDay + 20);
    EXPECT_EQ(HoursOf("NextSunset"), sunset);
    Expect("TodaysSunrise=-1 NextSunrise=-1 TimeToNextSunrise=-1");
}

TEST_F(Solar, FollowsItsInputs)
{
    Load(kSolar, kStockholm);
    // The offset is in seconds: at 14:00 sunset is about 0.35 hours or 1260 seconds away, less
    // than 1800, so night has begun while IsDay still holds.
    Set("IsNightOffset=1800");
    WorkAt(14);
    Expect("IsNight=true IsDay=true");

    // Time chooses the day whose events are sought, but the countdown still runs from the wall
    // clock, hence the 14 taken off.
    Set("Time", kMidnight + 48 * 3600);
    WorkAt(14);
    EXPECT_NEAR(Output<double>("TimeToNextSunrise") / 3600, 48 + 6.8 - 14, 0.1);

    Play({{1, "Latitude=78", "IsNight=true TodaysSunset=-1 NextSunset=-1 TimeToNextSunset=-1"},
          {1, "", "TodaysSunrise=-1 NextSunrise=-1 TimeToNextSunrise=-1"}});
}

} // namespace
