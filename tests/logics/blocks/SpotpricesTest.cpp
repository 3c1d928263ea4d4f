/*
 * Runs the price, displacement and selector blocks against a spot price service filled with
 * made-up prices. Fetch publishes one or two days, starts the service, lets it fetch and sets the
 * clock to an hour of the first day; At then turns hours from that midnight into port values. The
 * tests also take away the service or its series, to see how the blocks tell one loss from the
 * other.
 */
#include "logics/blocks/BlockTest.h"
#include "services/spotprice/SpotpriceTest.h"
#include "services/timeseries/ChronoDB.h"

namespace {

enum : uint32_t { kSpotprice = 1401, kDisplacement, kSelector };

class SpotpriceBlocks : public BlockTest {
protected:
    static constexpr EpochMs kHour = SpotpriceTest::kHour;

    Beside<SpotpriceTest> market;
    EpochMs midnight = 0;

    // Runs before the market member is destroyed, so the block is unloaded while the service it
    // reads from still stands.
    ~SpotpriceBlocks() override { Unload(); }

    void Fetch(EpochMs day, int hour, const std::vector<double>& today, const std::vector<double>& tomorrow = {})
    {
        midnight = day;
        market.Publish(day, today);
        // The second day starts after as many hours as the first has prices, which keeps it right
        // for days of 23 and 25 hours.
        market.Publish(day + today.size() * kHour, tomorrow);
        market.Start(day + hour * kHour);
        market.RunPass();
        // Set last, so that the blocks see the exact hour whatever the fetching did to the clock.
        g_TestClock.wall = day + hour * kHour;
    }

    /// The time so many hours after the midnight, for a port.
    std::string At(double hours) const { return Format("%.0f", static_cast<double>(midnight) / 1000 + hours * 3600); }
};

TEST_F(SpotpriceBlocks, ReportAnErrorWhileThereIsNoService)
{
    Check(kDisplacement, {{"", "", "Error=true Value=0 Lower=0 Higher=0"}});
    Check(kSelector, {{"DefaultState=true", "", "Error=true Output=false NextOn=0"}});
    EXPECT_EQ(Output<wString>("MapToday").View(), std::string(24, '?'));
    Check(kSpotprice, {{"Type=8", "", "Error=true Price=0 Time=0"}});

    Fetch(SpotpriceTest::kMayFirst, 13, market.Rising(10));
    // The same loaded block recovers once a service appears and falls back to its error when it
    // goes, without being loaded again.
    Play({{1, "", "Error=false Price~33.00"}});
    Spotprice_DisposeGlobal(market.user);
    Play({{1, "", "Error=true Price=0 Time=0 TimeToPrice=0"}});
}

TEST_F(SpotpriceBlocks, SelectorFallsBackToItsDefaultStateWithoutASeries)
{
    market.Start(SpotpriceTest::kMayFirst + 4 * kHour);
    // A missing series isn't an error: the maps show '!' where a missing service or price gives
    // '?', and Output follows DefaultState.
    ChronoDB_DisposePtr(market.Service().series);
    const std::string unknown = "MapToday='" + std::string(24, '!') + "' MapTomorrow='" + std::string(24, '!') + "'";
    const std::pair<const char*, const char*> cases[] = {
        {"DefaultState=true", "Output=true"},
        {"DefaultState=false", "Output=false"},
    };
    for (const auto& [constants, output] : cases) {
        const std::string outputs =
            std::string(output) + " Error=false NextOn=0 NextOff=0 TimeToNextOn=0 TimeToNextOff=0 " + unknown;
        Check(kSelector, {{constants, "", outputs.c_str()}});
    }
}

TEST_F(SpotpriceBlocks, GiveEachFigureWithItsHour)
{
    Fetch(SpotpriceTest::kMayFirst, 13, market.Rising(10), market.Rising(87));
    const auto span = [&](double from, double to) { return " StartTime=" + At(from) + " EndTime=" + At(to); };
    // Prices rise by one an hour, 10 to 33 today and 87 to 110 tomorrow, so a price tells its
    // hour: 23 is hour 13. From 2.5 to 5.5 the highest is 14 at hour 4; the hour in which the span
    // ends isn't counted. A past hour gives a negative countdown, -13 * 3600 = -46800.
    const std::pair<std::string, std::string> cases[] = {
        {"Type=0", "Price~23.00 Time=0 Error=false"},
        {"Type=1", "Price~23.00 TimeToPrice=0 Time=" + At(13)},
        {"Type=2", "Price~66.50 Time=0"},
        {"Type=5", "Price~10.00 TimeToPrice=-46800 Time=" + At(0)},
        {"Type=7", "Price~21.50"},
        {"Type=12", "Price~110.00 Time=" + At(47)},
        {"Type=16", "Price~23.00"},
        {"Type=20", "Price~23.00 Error=false"},
        {"Type=0" + span(2.5, 5.5), "Price~12.00"},
        {"Type=4" + span(2.5, 5.5), "Price~14.00 Time=" + At(4)},
        {"Type=5" + span(2.5, 5.5), "Price=0 Error=true"},
        {"Type=3" + span(60, 70), "Price=0 Error=true"},
        {"Type=4 StartTime=-inf EndTime=inf", "Price~110.00"},
    };
    for (const auto& [inputs, outputs] : cases)
        Check(kSpotprice, {{"", inputs.c_str(), outputs.c_str()}});
    Check(kSpotprice, {{"Type=17", "", "Price=0 Error=true"}});

    // Prices from 10 to 110 have their middle at 60. The current 23 lies 37 below it, which is 74
    // percent of the 50 down to the lowest.
    Check(kDisplacement, {{"", "", "Value~74.00 Higher~74.00 Lower=0 Error=false"}});
    market.Service().currentPrice = 110;
    Play({{1, "", "Value~-100.00 Higher=0 Lower~100.00"}});
    // Equal extremes leave no range to divide by, and the result has to be 0.
    market.Service().today.maximum = market.Service().today.minimum;
    Play({{1, "", "Value=0 Lower=0 Error=false"}});
}

TEST_F(SpotpriceBlocks, SelectTheCheapestHoursThatHaveAPrice)
{
    std::vector<double> today(24, 50);
    today[4] = today[5] = today[20] = today[22] = 10;
    Fetch(SpotpriceTest::kMayFirst, 4, today, {30, 20});
    Load(kSelector, "Hours=3");
    // Of the equal prices at 20 and 22 the earlier hour wins the third place. At 21.5 the next
    // chosen hour is tomorrow's first, 2.5 * 3600 = 9000 seconds away. Hours is cut to a whole
    // number, 2.9 to 2, and capped at the day's length. The strings made here live until the whole
    // Play call ends, so their c_str() pointers stay valid.
    Play({{0, "",
           ("Output=true MapToday='000011000000000000001000' MapTomorrow='11" + std::string(22, '?') +
            "' NextOn=" + At(4) + " NextOff=" + At(6) + " TimeToNextOn=0 TimeToNextOff=7200")
               .c_str()},
          {1, ("Time=" + At(21.5)).c_str(),
           ("Output=false TimeToNextOn=9000 TimeToNextOff=0 NextOff=" + At(21)).c_str()},
          {1, "Hours=2.9", "MapToday='000011000000000000000000'"},
          {1, "Hours=30", "Output=true MapToday='111111111111111111111111'"},
          {1, "Hours=nan", "Output=false NextOn=0"}});

    ChronoDB_DisposePtr(market.Service().series);
    Play({{1, "Hours=24", "Error=false MapTomorrow='!!!!!!!!!!!!!!!!!!!!!!!!'"}});
}

TEST_F(SpotpriceBlocks, FollowTheirMapOnTheDaysWhenTheClockChanges)
{
    // Rising prices make the first four hours the cheapest. They are counted as elapsed hours from
    // midnight, so a skipped or repeated clock hour mustn't shift the map.
    for (const auto& [day, hours] : {std::pair{SpotpriceTest::kSpringChange, 23}, {SpotpriceTest::kAutumnChange, 25}}) {
        Fetch(day, 0, market.Rising(10, hours), market.Rising(90));
        Load(kSelector, "Hours=4");
        for (int hour = 0; hour < hours; ++hour)
            Play({{1, ("Time=" + At(hour + 0.5)).c_str(), hour < 4 ? "Output=true" : "Output=false TimeToNextOff=0"}});
        Unload();
        Spotprice_DisposeGlobal(market.user);
    }
}

} // namespace
