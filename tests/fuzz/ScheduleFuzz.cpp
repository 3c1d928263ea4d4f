// Schedule files, as the schedules service opens one for a schedule block, and then runs it through a week of
// central European time with its change to summer time.

#include "FuzzSupport.h"
#include "Libs/JSON/LegacyJson.h"
#include "support/ScheduleItems.h"

namespace {

constexpr EpochMs kSpringForward = 1'711'846'800'000; // 2024-03-31 01:00 UTC, when the clocks go on an hour.
constexpr uint64_t kDayMs = 86'400'000;

const ScheduleOutputNames kOutputs{ScheduleOutputName("Fan"), ScheduleOutputName("Pump")};

/// The service and the open schedule, from three days before the change of time.
struct Service {
    FuzzWorld world;
    wScheduleV2* schedule = nullptr;

    Service()
    {
        SetTimeZone(kCentralEurope);
        g_TestClock.wall = kSpringForward - 3 * kDayMs;
        if (wSchedulesV2_InitializeGlobal() != 0)
            std::abort();
    }

    ~Service() { wSchedulesV2_DisposeGlobal(); }

    int Open() { return wSchedulesV2_OpenOrCreate(*g_wSchedulesV2, kScheduleId, "Hall", kOutputs, schedule); }
};

/// A file as the service writes it, with these items.
std::string Saved(std::initializer_list<std::string> items)
{
    Service service;
    if (service.Open() != 0)
        std::abort();
    for (const std::string& item : items) {
        wScheduleV2Item* made = nullptr;
        if (wScheduleV2_CreateItem(*service.schedule, json_parse(item).get(), made, ScheduleChange::Edit) != 0)
            std::abort();
    }
    (void)wScheduleV2_Save(*service.schedule);
    return ReadFile(kScheduleFile);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        return std::vector<std::string>{
            Saved({}),
            Saved({ItemText{}.Text(), ItemText{.number = 2, .outputs = R"("Pump")", .once = true}.Text()}),
            Saved({ItemText{.days = R"("sun")", .from = "01:30:00", .to = "03:30:00", .season = R"("03-01","04-30")"}
                       .Text()}),
        };
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Service service;
    WriteFile(kScheduleFile, AsText({data, size}));
    if (service.Open() != 0)
        return 0;
    FuzzWorld::RunFor(7 * kDayMs, 600'000);
    return 0;
}
