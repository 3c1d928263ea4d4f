// The whole program, from its real start-up, through a hundred days on the test clock.

#include "Libs/JSON/JsonGetters.h"
#include "core/CoreLife.h"
#include "core/OrvaController.h"
#include "core/apps/OrvaCore.h"
#include "logics/LogicsQmod.h"
#include "network/cloud/AuthClient.h"
#include "network/cloud/CloudClient.h"
#include "services/timeseries/ChronoDB.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/ScheduleItems.h"
#include "support/ScriptedRelay.h"
#include "support/ScriptedService.h"
#include "support/network/TestAuthority.h"

namespace {

constexpr uint64_t kMinuteMs = 60'000;
constexpr uint64_t kHourMs = 60 * kMinuteMs;
constexpr uint64_t kDayMs = 24 * kHourMs;
constexpr int kDays = 100;

constexpr uint64_t kFineStepMs = 250;              ///< Short enough for every timeout of the links.
constexpr uint64_t kCoarseStepMs = 15 * kMinuteMs; ///< For the hours in which nobody is there.
constexpr uint64_t kPatienceMs = 10 * kMinuteMs;

constexpr uint16_t kRelayPort = 80;
constexpr uint8_t kAlarmsPort = 97;

constexpr const char* kAlarmID = "b10c0000-0000-4000-8000-000000000002";
constexpr const char* kStartsID = "b10c0000-0000-4000-8000-000000000004";
constexpr const char* kUptimeID = "b10c0000-0000-4000-8000-000000000006";

/// A schedule runs a fan each morning. That raises an alarm and is counted in "Starts". "Uptime" never stands still.
constexpr const char* kApp = R"({"version": 4, "hash": {}, "file": {
    "uuid": "a9900000-0000-4000-8000-000000000001", "version": 1, "name": "Plant", "block": [
    {"id": 1, "type": 801, "uuid": "b10c0000-0000-4000-8000-000000000001",
     "constant": {"UUID": "5c4ed000-0000-4000-8000-000000000001", "Output1": "Fan"}, "input": []},
    {"id": 2, "type": 502, "uuid": "b10c0000-0000-4000-8000-000000000002", "constant": {"Title": "Fan"},
     "input": [{"type": "BOOL", "name": "State", "block": 1, "output": "Output1"}]},
    {"id": 3, "type": 706, "uuid": "b10c0000-0000-4000-8000-000000000003", "constant": {},
     "input": [{"type": "BOOL", "name": "Input", "block": 1, "output": "Output1"}]},
    {"id": 4, "type": 5, "uuid": "b10c0000-0000-4000-8000-000000000004", "constant": {"Name": "Starts", "Scope": 4},
     "input": [{"type": "DEC", "name": "Value", "block": 3, "output": "Output"}]},
    {"id": 5, "type": 612, "uuid": "b10c0000-0000-4000-8000-000000000005", "constant": {}, "input": []},
    {"id": 6, "type": 5, "uuid": "b10c0000-0000-4000-8000-000000000006", "constant": {"Name": "Uptime", "Scope": 4},
     "input": [{"type": "DEC", "name": "Value", "block": 5, "output": "Time"}]}]}})";

/// A service on loopback for as long as it lives. Each connection gets a `Peer` of its own, which has a `wire`.
template <class Peer>
class Service : public TCPTestServer {
public:
    using TCPTestServer::TCPTestServer;

    std::deque<Peer> peers; ///< One for each of the `connections`.
    bool mute = false;      ///< The connection stays open, but nothing passes.

private:
    void Serve(TestConnection& connection) override
    {
        while (peers.size() < connections.size())
            peers.emplace_back();
        if (mute || &connection != &connections.back())
            return;
        MemoryChannel& wire = peers.back().wire;
        wire.aToB.Put(AsBytes(std::exchange(connection.received, {})));
        connection.Send(AsText(wire.bToA.TakeAll()));
    }
};

/// The cloud, with one tool behind it.
struct CloudPeer {
    MemoryChannel wire;
    ComPeer tool{TestID(0xEE), g_OrvaCore.network};
    wComSession& points = tool.Open(ComID_AsValue(g_OrvaCore.deviceID), ComValue::String("G2IO"), ComValue::UI8(1));

    CloudPeer() { tool.Join(wire.b.Channel()); }

    /// Asks until it is answered: what has gathered during an outage comes first.
    Json Call(const char* method, const std::string& request)
    {
        for (uint64_t waited = 0; waited < kPatienceMs; waited += tool.timeoutMs) {
            if (const ComReply reply = tool.Call(points, method, request); reply.answered)
                return reply.data;
        }
        ADD_FAILURE() << "no answer to " << method;
        return nullptr;
    }
};

struct Usage {
    ptrdiff_t heapBytes;
    size_t descriptors;
    int tasks;
};

/// The least of each figure. A request that is under way raises some samples; a leak raises them all.
Usage Least(std::span<const Usage> samples)
{
    const auto least = [samples](auto figure) { return std::ranges::min(samples, {}, figure).*figure; };
    return {least(&Usage::heapBytes), least(&Usage::descriptors), least(&Usage::tasks)};
}

class LongRun : public WorkerTest {
protected:
    LongRun()
    {
        authority.InstallAsSystemBundle();
        EXPECT_EQ(chdir("flash"), 0);
        SetTimeZone(kCentralEurope);
        SetLocalTime("2024-01-01 20:00:00"); // A leap day and the change to summer time lie ahead.
        g_TestClock.monotonic = (uint64_t{1} << 32) - kMinuteMs;

        const ItemText mornings{.days = R"("mon","tue","wed","thu","fri","sat","sun")"};
        WriteFile(kScheduleFile, Format(R"({"uuid": "%s", "items": [%s]})", kScheduleId, mornings.Text().c_str()));
        WriteFile("Logics/apps/plant.wlogic", kApp);
        ConsoleOf([] {
            OrvaCore_Init(nullptr);
            OrvaController_Init();
        });
    }

    ~LongRun() override
    {
        ConsoleOf([] {
            OrvaController_Dispose();
            OrvaCore_Dispose();
        });
        g_OrvaCore = {};
        EXPECT_EQ(chdir(".."), 0);
    }

    /// The cloud, the relay and the auth service come, and the controller finds them.
    void Arrive()
    {
        cloud.emplace(kCloudPort);
        relay.emplace(kRelayPort);
        auth.emplace("53455256-0000-0000-0000-ff2a05746b16", "d1a199ae-22d0-47fa-bcff-130f29a76cd4", "Auth");
        ASSERT_EQ(ComPublicKey_Save(*auth->peer.device->publicKey), 0);
        const auto found = [&] {
            return g_AuthClient->encryptedSession && !cloud->peers.empty() && !relay->peers.empty() &&
                   relay->peers.back().ports.contains(kAlarmsPort);
        };
        ASSERT_TRUE(RunUntil(found, kPatienceMs, kFineStepMs));
    }

    /// On some days a link falls silent before it closes.
    void Leave(int day)
    {
        cloud->mute = day % 2 != 0;
        relay->mute = day % 3 != 0;
        RunFor(30'000, 1'000);
        cloud.reset();
        relay.reset();
        auth.reset();
    }

    static void ExpectAPulseEachSecond(int seconds)
    {
        const LogicsApp& app = *LinkedList_GetFirst(g_LogicsQmod->engine->apps);
        const int before = app.pulseCount;
        RunFor(seconds * 1'000, kFineStepMs);
        EXPECT_NEAR(app.pulseCount - before, seconds, 1);
    }

    void FirstEvening()
    {
        ASSERT_NO_FATAL_FAILURE(Arrive());
        for (const char* point : {kStartsID, kUptimeID})
            cloud->peers.back().Call("SetPoint", Format(R"j({"id": "UUID(%s)", "log_enabled": true,
                                                             "log_interval": 3600000})j",
                                                        point));
        ExpectAPulseEachSecond(120);
        EXPECT_EQ(cloud->connections.size(), 1U) << "the links outlast the 32 bits";
        EXPECT_EQ(relay->connections.size(), 1U);
    }

    /// A tool reads the fan's starts through the cloud, and signs the morning's alarm through the relay.
    void Evening(int day)
    {
        ASSERT_NO_FATAL_FAILURE(Arrive());
        const Json list = cloud->peers.back().Call("GetList", "{}");
        EXPECT_TRUE(Contains(DumpJson(list), Format("DOUBLE(%i.0000)", day))) << DumpJson(list);

        const auto reply =
            relay->peers.back().Request(kAlarmsPort, "Sign", Format(R"({"version": 1, "uuid": "%s"})", kAlarmID));
        EXPECT_EQ(JSON_getInt(jansson_parse(reply.value_or("")), "success", -1), 0) << reply.value_or("no reply");
        ExpectAPulseEachSecond(5);
    }

    /// What the controller holds in the seconds after the services have gone.
    Usage Measure() const
    {
        std::array<Usage, 30> samples;
        for (Usage& sample : samples) {
            RunFor(500, 500);
            sample = {heap.LiveBytes(), CountOpenDescriptors(), LiveTasks()};
        }
        return Least(samples);
    }

    TestAuthority authority; ///< The updater reads the bundle at each of its vain tries, and the machine's is big.
    const SmallDisk flash{"flash"}; ///< In memory, since there are thousands of saves to wait for.
    const HeapWatch heap;
    std::optional<Service<CloudPeer>> cloud;
    std::optional<Service<ScriptedRelay>> relay;
    std::optional<ScriptedService> auth;
};

TEST_F(LongRun, AHundredDaysLeaveLogicPulsingAndHeapDescriptorsAndTasksFlat)
{
    const EpochMs began = g_TestClock.wall;
    std::array<Usage, kDays + 1> usage{};
    for (int day = 0; day <= kDays; ++day) {
        const std::string console = ConsoleOf([&] {
            RunFor(began + day * kDayMs - g_TestClock.wall, kCoarseStepMs);
            day == 0 ? FirstEvening() : Evening(day);
            Leave(day);
            usage[day] = Measure();
        });
        ASSERT_FALSE(HasFailure()) << "on day " << day << ":\n" << console;
    }

    const Usage early = Least(std::span(usage).subspan(6, 12)), late = Least(std::span(usage).last(12));
    EXPECT_LE(late.heapBytes, early.heapBytes + 256) << "less than four bytes a day";
    EXPECT_EQ(late.descriptors, early.descriptors);
    EXPECT_EQ(late.tasks, early.tasks);

    ChronoDB starts;
    ASSERT_EQ(ChronoDB_Initialize(starts, "cdb", kStartsID), 0);
    for (int day = 1; day <= kDays; ++day) {
        EpochMs afternoon = began + day * kDayMs - 4 * kHourMs;
        ComValue logged;
        ASSERT_EQ(ChronoDB_GetValue(starts, afternoon, logged, ChronoDB::Mode::Exact), 0) << "day " << day;
        EXPECT_EQ(logged, ComValue::Double(day));
    }
}

} // namespace
