#pragma once

#include "devices/g2io/G2IOTest.h"
#include "network/CurlGlobal.h"
#include "services/spotprice/Spotprice.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

/// The spot-price service in central Europe, and the web service that it asks.
class SpotpriceTest : public G2IOTest {
public:
    static constexpr EpochMs kHour = kSpotpriceHourMs;

    // Local midnights of 2026.
    static constexpr EpochMs kMayFirst = 1'777'586'400'000;
    static constexpr EpochMs kSpringChange = 1'774'738'800'000; ///< 29 March, 23 hours.
    static constexpr EpochMs kAutumnChange = 1'792'879'200'000; ///< 25 October, 25 hours.

    TestAuthority authority;
    TestCertificate certificate = authority.Issue("localhost");
    HTTPTestServer web{443, &certificate};
    SpotpriceUser user;

    SpotpriceTest()
    {
        SetTimeZone(kCentralEurope);
        authority.InstallAsSystemBundle();
        EXPECT_EQ(CurlGlobal_Initialize(), 0);
    }

    ~SpotpriceTest() override
    {
        Spotprice_DisposeGlobal(user);
        CurlGlobal_Dispose();
    }

    Spotprice& Service() const { return *user.instance; }

    void Start(EpochMs now, uint8_t area = 3)
    {
        g_TestClock.wall = now;
        ASSERT_EQ(Spotprice_InitializeGlobal(0, user), 0);
        SetArea(area);
    }

    void SetArea(uint8_t area) const { G2IO_SetValue(Service().areaPoint, ComValue::UI8(area)); }

    /// Publishes the prices, in öre, of consecutive hours from a local midnight.
    void Publish(EpochMs midnight, const std::vector<double>& prices, int area = 3)
    {
        Json day = jansson_array();
        for (EpochMs hour = midnight; const double price : prices) {
            std::string start =
                ms_time_to_string("%Y-%m-%dT%H:%M:%S%z", std::exchange(hour, hour + kHour), TimeZone::Local);
            start.insert(start.size() - 2, ":");
            Json_Append(day, jansson_object({{"SEK_per_kWh", price / 100}, {"time_start", start}}));
        }
        web.replies[PathOf(midnight, area)] = HTTPTestReply::Ok(DumpJson(day));

        // The first hours of a day are asked for under the day before, and a 404 there would skip the day.
        web.replies.try_emplace(PathOf(midnight - kHour, area), HTTPTestReply::Ok("[]"));
    }

    static std::string PathOf(EpochMs time, int area)
    {
        return Format("/api/v1/prices/%s_SE%i.json", ms_time_to_string("%Y/%m-%d", time, TimeZone::Local), area);
    }

    /// Lets the next pass run. Each of its requests is answered before it takes another step, so that the outcome does
    /// not hang on the speed of the machine.
    void RunPass() const
    {
        ASSERT_TRUE(RunUntil([this] { return Service().started; }));
        while (Service().started) {
            if (Service().requests.m_Count > 0)
                StateMachineWorker_SuspendTask(*Service().task, 0);
            AwaitAnswers();
            StateMachineWorker_ResumeTask(*Service().task);
            Rotate();
        }
    }

    /// The clock stands still meanwhile, so no request times out.
    void AwaitAnswers() const
    {
        while (Service().requests.m_Count > 0)
            Rotate();
    }

    /// `count` prices that rise by 1.
    static std::vector<double> Rising(double first, size_t count = 24)
    {
        std::vector<double> prices;
        while (prices.size() < count)
            prices.push_back(first++);
        return prices;
    }
};
