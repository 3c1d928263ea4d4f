/*
 * Runs the spot-price service against a local HTTPS server and a clock that the tests set, and
 * checks which days it asks for and what it makes of the answers. Most tests publish prices, start
 * the service at a chosen time and let a pass run, then read back prices and statistics. Where an
 * answer has to meet another event, they suspend the service's task or set its state by hand to
 * fix the order.
 */
#include "services/spotprice/SpotpriceTest.h"

#include "support/Disk.h"

namespace {

constexpr const char* kSeriesFile = "cdb/7fbc3e1b-9d57-4d80-913b-83b6bc444069.cdb";

class SpotPrices : public SpotpriceTest {
protected:
    /// -1 for none.
    float PriceAt(EpochMs time) const
    {
        float price = -1;
        std::ignore = SpotpriceServer_GetValue(Service(), Spotprice_StartOfHour(time), &price);
        return price;
    }

    std::string Asked()
    {
        std::string days;
        // The exchange empties the server's list, so a call reports only the requests since the
        // last one. Nine characters hold a name such as 05-01_SE3.
        for (const HTTPTestRequest& request : std::exchange(web.requests, {}))
            days += request.target.substr(std::string_view("/api/v1/prices/2026/").size(), 9) + ' ';
        return days;
    }

    void WriteArea(uint8_t area) const
    {
        EXPECT_EQ(G2IO_WriteValue(Service().areaPoint, ComValue::UI8(area), uuid().bytes, 0), 0);
    }
};

TEST_F(SpotPrices, FetchesTheMissingDaysAndPublishesTheCurrentPrice)
{
    Publish(kMayFirst - 24 * kHour, Rising(500));
    Publish(kMayFirst, Rising(10));
    Start(kMayFirst + 13 * kHour);
    RunPass();

    // A path has the UTC date of its hour, and the 404 for tomorrow ends the pass.
    EXPECT_EQ(Asked(), "04-30_SE3 04-30_SE3 05-01_SE3 05-01_SE3 05-01_SE3 05-02_SE3 ");
    EXPECT_EQ(Service().nowPoint.value, ComValue::Float(23));
    EXPECT_EQ(Service().today.minimumHour.epoch, kMayFirst);
    // Today runs from 10 to 33, which averages 21.5. Ahead begins with the current hour: (23 + 33)
    // / 2 = 28. The month ends with the current hour and leaves out April, or its maximum would be
    // 33 or 523.
    EXPECT_FLOAT_EQ(Service().today.average, 21.5);
    EXPECT_FLOAT_EQ(Service().ahead.mid, 28);
    EXPECT_FLOAT_EQ(Service().month.maximum, 23);
    EXPECT_TRUE(Contains(ReadFile(kSeriesFile).substr(0, 52), "öre/kWh"));

    Publish(kMayFirst + 24 * kHour, Rising(100));
    RunFor(kHour - 10'000, 60'000);
    EXPECT_EQ(Asked(), "");
    RunPass();
    EXPECT_EQ(Asked(), "05-01_SE3 05-01_SE3 05-02_SE3 ");
    EXPECT_FLOAT_EQ(Service().currentPrice, 24);
    EXPECT_FLOAT_EQ(Service().ahead.maximum, 123);

    // The new instance starts at the same clock time and finds its prices in the file, so it needs
    // no request.
    Spotprice_DisposeGlobal(user);
    Start(g_TestClock.wall);
    RunPass();
    EXPECT_EQ(Asked(), "");
    EXPECT_FLOAT_EQ(Service().currentPrice, 24);
}

TEST_F(SpotPrices, KeepsBothHoursThatShareANameInAutumn)
{
    Publish(kAutumnChange, Rising(10, 25));
    Start(kAutumnChange + 3 * kHour + 60'000);
    RunPass();
    // The hours 2 and 3 are both 02:00 on the local clock, before and after the change. The 5 ms
    // check that a time within an hour finds that hour.
    for (int hour = 0; hour < 25; ++hour)
        EXPECT_FLOAT_EQ(PriceAt(kAutumnChange + hour * kHour + 5), 10.0F + static_cast<float>(hour));
    EXPECT_FLOAT_EQ(Service().currentPrice, 13);
    EXPECT_FLOAT_EQ(Service().today.maximum, 34);
}

TEST_F(SpotPrices, StoresOnlyWhatIsSoundAndFromATrustedServer)
{
    web.otherwise = [](auto&) { return HTTPTestReply::With(500, "[]"); };
    web.replies["/api/v1/prices/2026/04-30_SE3.json"] = HTTPTestReply::Ok("[{");
    // Only the last entry has both a price and a readable time. Its 0.5 kronor become 50 öre,
    // expected at 13:00 local time whatever the offset in the text.
    web.replies["/api/v1/prices/2026/05-01_SE3.json"] = HTTPTestReply::Ok(R"([7,
        {"time_start": "2026-05-01T12:00:00"}, {"SEK_per_kWh": 9, "time_start": "noon"}, {"SEK_per_kWh": 9},
        {"SEK_per_kWh": 0.5, "time_start": "2026-05-01T13:00:00-05:00"}])");
    Start(kMayFirst, 5);
    RunPass();
    EXPECT_TRUE(web.connections.empty());

    SpotpriceSpanStats stats = Service().today;
    EXPECT_EQ(std::tie(stats.minimum, stats.maximum, stats.average), std::tuple(9999999.0F, -9999999.0F, 0.0F));

    // The server holds a pointer to this certificate, so the swap reaches it while it runs. The
    // new issuer is not in the system bundle: the client connects but sends no request.
    const TestCertificate trusted = std::exchange(certificate, TestAuthority().Issue("localhost"));
    WriteArea(3);
    EXPECT_EQ(SpotpriceServer_PollCurrent(Service()), 0);
    StateMachineWorker_SuspendTask(*Service().task, 0);
    AwaitAnswers();
    EXPECT_FALSE(web.connections.empty());
    EXPECT_EQ(Asked(), "");

    certificate = trusted;
    StateMachineWorker_ResumeTask(*Service().task);
    RunPass();
    const DateTimeMS first, last{.epoch = UINT64_MAX};
    EXPECT_EQ(SpotpriceServer_GetSpanStats(Service(), &first, &last, stats), 0);
    EXPECT_EQ(std::tie(stats.minimum, stats.maximum, stats.maximumHour.epoch),
              std::tuple(50.0F, 50.0F, kMayFirst + 13 * kHour));
}

TEST_F(SpotPrices, StartsOverForANewAreaAndDropsAnswersForTheOld)
{
    Publish(kMayFirst, Rising(10));
    Publish(kMayFirst, Rising(200), 2);
    Start(kMayFirst + 13 * kHour);
    RunPass();

    // Makes it look as if a pass were under way, with a request for area 3 still open when the
    // area changes. Neither its answer nor the old prices may remain, hence the -1.
    Service().hour = Spotprice_StartOfHour(g_TestClock.wall);
    Service().started = true;
    ASSERT_EQ(SpotpriceServer_PollCurrent(Service()), 0);
    WriteArea(2);
    StateMachineWorker_SuspendTask(*Service().task, 0);
    AwaitAnswers();
    EXPECT_EQ(PriceAt(kMayFirst), -1);

    Asked();
    WriteArea(1);
    WriteArea(2);
    RunPass();
    EXPECT_TRUE(Asked().starts_with("04-30_SE2 "));
    EXPECT_FLOAT_EQ(PriceAt(kMayFirst), 200);
    EXPECT_FLOAT_EQ(Service().currentPrice, 213);
}

TEST_F(SpotPrices, ShowsAnAnswerThatComesAfterItsPass)
{
    Publish(kMayFirst, Rising(10));
    Start(kMayFirst + 13 * kHour);
    // No pass runs here, so the answer itself has to update the current price.
    Service().hour = Spotprice_StartOfHour(g_TestClock.wall);
    ASSERT_EQ(SpotpriceServer_PollCurrent(Service()), 0);
    AwaitAnswers();
    EXPECT_FLOAT_EQ(Service().currentPrice, 23);
}

TEST_F(SpotPrices, ReleasesEverythingWithItsLastUser)
{
    const int tasks = LiveTasks();
    // Long enough for a header but with wrong contents, so the service has to begin a new series.
    WriteFile(kSeriesFile, std::string(100, 'x'));
    Start(kMayFirst);
    EXPECT_TRUE(Service().series);
    EXPECT_EQ(g_G2IODevice->used.m_Count, 2);
    ASSERT_TRUE(RunUntil([&] { return Service().requests.m_Count > 0; }));

    SpotpriceUser second;
    ASSERT_EQ(Spotprice_InitializeGlobal(0, second), 0);
    // Both users share one instance, and the first to leave clears only its own pointer.
    Spotprice_DisposeGlobal(user);
    EXPECT_TRUE(second.instance && !user.instance);
    Spotprice_DisposeGlobal(second);
    RunFor(11'000);
    EXPECT_EQ(g_G2IODevice->used.m_Count, 0);
    EXPECT_EQ(LiveTasks(), tasks);

    G2IOQmod_Dispose();
    const size_t descriptors = CountOpenDescriptors();
    Spotprice refused;
    EXPECT_EQ(Spotprice_Initialize(refused, 0), -1);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

TEST(SpotPriceSorting, KeepsEqualPricesInOrderAndMissingOnesLast)
{
    const auto sorted = [](SpotpriceSortKey key, SpotpriceOrder order) {
        std::vector<SpotpriceHour> hours;
        // A 0 marks a missing price, and the epoch is the place in the list. Both orders keep
        // place 0 before place 3, the two prices of 5, so descending is not ascending reversed.
        for (const float price : {5.0F, 0.0F, -2.0F, 5.0F, 3.0F})
            hours.push_back({.price = price, .hour = {.epoch = hours.size()}, .hasPrice = price != 0});
        SpotpriceServer_Sortvalues(hours, key, order);
        std::string places;
        for (const SpotpriceHour& hour : hours)
            places += std::to_string(hour.hour.epoch);
        return places;
    };
    EXPECT_EQ(sorted(SpotpriceSortKey::Price, SpotpriceOrder::Ascending), "24031");
    EXPECT_EQ(sorted(SpotpriceSortKey::Price, SpotpriceOrder::Descending), "03421");
    EXPECT_EQ(sorted(SpotpriceSortKey::Time, SpotpriceOrder::Descending), "43210");
}

} // namespace
