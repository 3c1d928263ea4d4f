/*
 * Follows single points through their life: loading and saving the file, timed writes, the write
 * log, the time series, announcements on the relay, and a full table. Most tests change a point,
 * move the test clock to just before a deadline and then over it, and read the file each time, so
 * the steps of `RunFor` are part of what is checked. Calling `MakeInput` in the middle of a test
 * restarts the point from what it has saved.
 */
#include "Libs/File.h"
#include "core/apps/OrvaCore.h"
#include "devices/g2io/G2IOTest.h"
#include "network/OutsideServices.h"
#include "services/timeseries/ChronoDB.h"
#include "services/timeseries/ChronoDBDevice.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/ScriptedRelay.h"

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using Point = G2IOTest;

const std::string kSeriesFile = "cdb/11111111-1111-1111-1111-111111111111.cdb";

void FillTable(std::span<G2IO> points)
{
    uint16_t number = 0;
    for (G2IO& point : points) {
        const ComValue id = ComValue::Of(ComValue_Type::UUID, ToBigEndian(++number));
        ASSERT_EQ(G2IO_Initialize(point, id, G2IO_Direction_Output, ComValue_Type::BOOL, 4, nullptr), 0);
    }
}

TEST_F(Point, MakesItsFileAndContinuesFromIt)
{
    MakeInput();
    EXPECT_TRUE(JsonIs(Stored(kInput), R"({"path": "", "description": "", "unit": "", "value": "",
        "log_enabled": false, "log_interval": 0, "timer_value": "", "timer_time": 0})"));

    // A stored value counts only in the point's own type, so UI8(3) leaves a DOUBLE point at 0. A
    // timer value of the wrong type is dropped while the 5 beside it stays, and a text cut short
    // starts from 0.
    const struct {
        const char* file;
        double value;
    } cases[] = {
        {R"~({"value": "DOUBLE(21.5000)"})~", 21.5},
        {R"~({"value": "UI8(3)"})~", 0},
        {R"~({"value": "DOUBLE(5.0000)", "timer_value": "UI8(3)", "timer_time": 1})~", 5},
        {R"({"value": )", 0},
    };
    // The path is taken over and `writable` forbids writes, but the value 9 must not be used: each
    // case expects another one.
    const Json meta = ParseJson(R"~({"path": "Boiler/Set", "writable": false, "value": "DOUBLE(9.0000)"})~");
    for (const auto& c : cases) {
        // The old point goes first, or a last save of its own could replace the file under test.
        G2IO_Dispose(input);
        WriteFile(FileOf(kInput), c.file);
        Make(input, kInput, G2IO_Direction_Input, 4, meta);
        EXPECT_EQ(input.value, ComValue::Double(c.value)) << c.file;
        EXPECT_STREQ(JSON_getString(Stored(kInput), "path", "?"), "Boiler/Set");
        EXPECT_STREQ(JSON_getString(Stored(kInput), "timer_value", "?"), "");
        EXPECT_EQ(Write(input, 1), -1);
    }
}

TEST_F(Point, SavesAChangeAfterTenMinutesAndAWriteAfterASecond)
{
    MakeInput();
    Rotate();
    Set(input, 1);
    RunFor(599'000, 1'000);
    EXPECT_EQ(StoredValue(kInput), "");
    RunFor(1'000);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(1.0000)");

    EXPECT_EQ(Write(input, 2), 0);
    RunFor(990);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(1.0000)");
    {
        const FailingFileCall failure(FileCall::Write);
        RunFor(10);
        EXPECT_EQ(StoredValue(kInput), "DOUBLE(1.0000)");
    }
    RunFor(990);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(1.0000)");
    RunFor(10);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(2.0000)") << "a failed save is tried again after a second";

    // With the file gone, only a new save can bring it back. The weekly one is due at 604'800 s,
    // one second after the run below.
    ASSERT_EQ(File_Remove(FileOf(kInput)), 0);
    RunFor(604'799'000, 604'799'000);
    EXPECT_FALSE(PathExists(FileOf(kInput)));
    RunFor(1'000);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(2.0000)") << "once a week it is saved anyway";
}

TEST_F(Point, SavesWhatPeersHaveChangedWhenItOrItsServiceGoes)
{
    MakeInput();
    Set(input, 1);
    MakeInput();
    EXPECT_EQ(Get(input), 0) << "an ordinary change is not worth the wear";

    EXPECT_EQ(Write(input, 2), 0);
    MakeInput();
    EXPECT_EQ(Get(input), 2);

    BindTo(input, kOutput, 1);
    MakeInput();
    EXPECT_EQ(input.bindings.list.m_Count, 1);

    EXPECT_EQ(Write(input, 3), 0);
    G2IOQmod_Stop();
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(3.0000)");
}

TEST_F(Point, ReturnsToTheValueFromBeforeAllTimedWrites)
{
    MakeInput();
    Set(input, 20);
    EXPECT_EQ(Write(input, 25, 60'000), 0);
    RunFor(30'000, 1'000);
    EXPECT_EQ(Write(input, 25, 60'000), 1);
    // Starts the 60 s afresh, 30 s after the first write. The value to return to stays 20 and does
    // not become 25.
    EXPECT_EQ(Write(input, 26, 60'000), 0);
    const EpochMs deadline = g_TestClock.wall + 60'000;
    RunFor(59'000, 1'000);
    EXPECT_EQ(Get(input), 26);
    EXPECT_STREQ(JSON_getString(Stored(kInput), "timer_value", "?"), "DOUBLE(20.0000)");
    EXPECT_EQ(JSON_getUInt64(Stored(kInput), "timer_time", 0), deadline);

    RunFor(1'000);
    EXPECT_EQ(Get(input), 20);
    EXPECT_EQ(StoredValue(kInput), "DOUBLE(20.0000)");
    // The default of 1 tells a stored 0 from a missing field.
    EXPECT_EQ(JSON_getUInt64(Stored(kInput), "timer_time", 1), 0U);

    EXPECT_EQ(Write(input, 30, 1'000), 0);
    EXPECT_EQ(Write(input, 31), 0);
    RunFor(2'000);
    EXPECT_EQ(Get(input), 31) << "a permanent write ends the timer";
    // Added to the wall clock in 64 bits, this would wrap to 1 ms in the past and bring back the
    // 31 at once.
    EXPECT_EQ(Write(input, 32, UINT64_MAX), 0);
    RunFor(2'000);
    EXPECT_EQ(Get(input), 32) << "the deadline must not wrap around";
}

TEST_F(Point, EndsATimedWriteAcrossRestarts)
{
    MakeInput();
    Set(input, 20);
    EXPECT_EQ(Write(input, 25, 60'000), 0);
    RunFor(2'000);
    MakeInput();
    EXPECT_EQ(Get(input), 25);

    G2IO_Dispose(input);
    // Together with the 2 s above this makes 60 s, so the deadline falls while no point exists.
    // The first restart has to act on it, and the second must find the same value in what the
    // first left behind.
    g_TestClock.Advance(58'000);
    for (int restart = 0; restart < 2; ++restart) {
        MakeInput();
        EXPECT_EQ(Get(input), 20) << restart;
    }
}

TEST_F(Point, LogsEachWriteOnOneLine)
{
    MakeInput();
    const std::string path = "G2IO/write/" + Text(kInput) + ".log";
    uuid writer;
    ASSERT_EQ(ComValue_ToUUID(TestID(0xAB), &writer), 0);
    EXPECT_EQ(G2IO_WriteValue(input, ComValue::String("a\r\nb"), writer.bytes, 5'000'000'000), 0);
    EXPECT_EQ(G2IO_WriteValue(input, ComValue::String("a\r\nb"), writer.bytes, 0), 1);
    // Each line break in the value becomes a question mark, or it would split the entry. The
    // duration is one that needs more than 32 bits.
    EXPECT_EQ(ReadFile(path), "1700000000,DOUBLE(0.0000),STRING(a?"
                              "?b),abababab-abab-abab-abab-abababababab,5000000000\r\n");

    // Without its folder the log cannot be written: the caller gets -3, yet the value has been
    // set.
    ASSERT_EQ(rename("G2IO/write", "G2IO/gone"), 0);
    EXPECT_EQ(Write(input, 7), -3);
    EXPECT_EQ(Get(input), 7);
}

TEST_F(Point, LogsAtTheBoundariesAndStartsAnewWithAnotherInterval)
{
    WriteFile(kSeriesFile, "a damaged header");
    MakeInput();
    Set(input, 4);
    StartLogging(input, 60'000);
    ASSERT_TRUE(input.series);
    EXPECT_EQ(g_ChronoDBDevice.series.m_Count, 1);

    RunFor(39'000, 1'000); // The test clock starts 20 s into a minute.
    EXPECT_EQ(ReadFile(kSeriesFile).size(), ChronoDB::kHeaderSize);
    RunFor(1'000);
    EpochMs time = g_TestClock.wall;
    ComValue value;
    EXPECT_EQ(ChronoDB_GetValue(*input.series, time, value, ChronoDB::Mode::Exact), 0);
    EXPECT_EQ(value, ComValue::Double(4));

    MakeInput();
    EXPECT_GT(ReadFile(kSeriesFile).size(), ChronoDB::kHeaderSize) << "a restart keeps the history";
    // Another interval does not fit the entries already there, so the file goes back to a bare
    // header.
    StartLogging(input, 30'000);
    EXPECT_EQ(input.series->header.intervalMs, 30'000U);
    EXPECT_EQ(ReadFile(kSeriesFile).size(), ChronoDB::kHeaderSize);

    StartLogging(input, 0);
    EXPECT_FALSE(input.series);
    EXPECT_EQ(g_ChronoDBDevice.series.m_Count, 0);
}

TEST_F(Point, SkipsNoSlotWhenABoundaryPassesDuringTheTurn)
{
    MakeInput();
    StartLogging(input, 1'000);
    // Stops 1 ms short of a boundary. `wall` and `now` are taken there, and 2 ms more carry the
    // clock past it. Worked out from `now`, the next log is due at `now` + 1; worked out from the
    // clock it would be `now` + 1'001, and that slot would be lost.
    g_TestClock.Advance(input.nextLog - g_TestClock.monotonic + 999);
    const EpochMs wall = g_TestClock.wall;
    const MonotonicMs now = g_TestClock.monotonic;
    g_TestClock.Advance(2); // The points ahead of it take their time.
    G2IO_Work(input, wall, now);
    EXPECT_EQ(input.nextLog, now + 1);
}

TEST_F(Point, StartsItsSeriesAnewOnceTheClockIsSetButNotWhenItJumps)
{
    // Sets the wall clock, lets one second pass in a single step and tells whether the series has
    // an entry at exactly the time reached.
    const auto logsAt = [&](EpochMs wall) {
        g_TestClock.wall = wall;
        RunFor(1'000, 1'000);
        EpochMs time = g_TestClock.wall;
        ComValue value;
        return ChronoDB_GetValue(*input.series, time, value, ChronoDB::Mode::Exact) == 0;
    };
    constexpr EpochMs kToday = 1'700'000'000'000;
    constexpr uint64_t kYearMs = 31'536'000'000;

    // 20 s after the start of 1970, which counts as a clock that has not been set.
    g_TestClock.wall = 20'000;
    MakeInput();
    StartLogging(input, 1'000);
    EXPECT_TRUE(logsAt(30'000));
    const std::string undated = ReadFile(kSeriesFile);

    EXPECT_TRUE(logsAt(kToday));
    EXPECT_EQ(input.series->file.size, 52U + 66);
    EXPECT_EQ(ReadFile(kSeriesFile + ".bad"), undated);

    // A start without the clock, a year of standstill, and a clock that is far out, all leave the history alone.
    EXPECT_FALSE(logsAt(20'000));
    EXPECT_TRUE(logsAt(kToday + kYearMs));
    EXPECT_FALSE(logsAt(kToday + 100 * kYearMs));
    // Still the start from the first dated call, `kToday` and the second that `logsAt` lets pass,
    // so none of the jumps began a new series.
    EXPECT_EQ(input.series->header.start, kToday + 1'000);
}

TEST_F(Point, GoesOnWithoutASeriesThatCannotBeRemoved)
{
    const SmallDisk disk("cdb");
    MakeInput();
    StartLogging(input, 60'000);
    // A file that is a mount point cannot be unlinked, so the change of interval below fails to
    // remove it. Mounting needs the privilege to do so.
    ASSERT_EQ(mount(kSeriesFile.c_str(), kSeriesFile.c_str(), nullptr, MS_BIND, nullptr), 0);
    StartLogging(input, 30'000);
    EXPECT_FALSE(input.series);
    EXPECT_EQ(umount(kSeriesFile.c_str()), 0);
}

TEST_F(Point, AnnouncesItsValueOnTheRelay)
{
    ScriptedRelay relay;
    QuorlClient client;
    ASSERT_EQ(QuorlClient_Initialize(client, 1, {}), 0);
    relay.Attach(client);
    g_OrvaCore.coreChannel =
        wNetworkSubLayer_Listen(QuorlClient_CreateNetwork(&client, "home", kAnyRelayDevice, kDeviceID), 115);
    ASSERT_TRUE(relay.AwaitPort(115));

    Make(output, kOutput, G2IO_Direction_Output, 4, ParseJson(R"({"path": "Room \"A\"", "unit": "%"})"));
    // No update may come from this overlong path; the waits below that must end empty would catch
    // one.
    Make(other, kOther, G2IO_Direction_Output, 4, jansson_object({{"path", std::string(2048, 'x')}}));
    const auto update = relay.Await("Update");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->kind, QuorlPacketKind::NetworkNotification);
    EXPECT_EQ(update->payload, R"({"name":"QOX01@Room \"A\"","unit":"%","value":"0.0000"})");

    Set(output, 1);
    EXPECT_FALSE(relay.Await("Update", 5'000));
    // Asks for a quick update: it comes within 100 ms, and the next one follows about 10 s later.
    G2IODevice_UpdateHighspeed(*g_G2IODevice, g_TestClock.monotonic);
    EXPECT_TRUE(relay.Await("Update", 100));
    EXPECT_FALSE(relay.Await("Update", 9'900));
    EXPECT_TRUE(relay.Await("Update", 200));
}

TEST_F(Point, FillsTheTableAndRefusesTheNext)
{
    std::vector<G2IO> points(G2IODevice::kMaxPoints);
    ConsoleOf([&] { FillTable(points); });
    EXPECT_EQ(G2IO_Initialize(input, TestID(kInput), G2IO_Direction_Input, ComValue_Type::BOOL, 4, nullptr), -4);
    EXPECT_FALSE(input.service);

    // Every point gets its turn, ten to a round.
    const auto broadcasts = [&] {
        return std::ranges::count_if(tool.heard, [](auto& heard) { return heard.channelB == kChild.b; });
    };
    // The first broadcast marks the start of a round, and 30 ms later no more than ten points may
    // have had their turn.
    ASSERT_TRUE(RunUntil([&] { return broadcasts() > 0; }));
    RunFor(30);
    EXPECT_LE(broadcasts(), 10);
    EXPECT_TRUE(RunUntil([&] { return broadcasts() == 1024; }, 200'000));

    // Two bytes in front, then 17 for each point: a type byte and the 16 bytes of its uuid.
    EXPECT_EQ(tool.CallRaw(tool.Session(kMain), "LoadList", FromHex("01")).body.size(), 2 + 1024 * 17U);
    EXPECT_EQ(jansson_array_size(JSON_getArray(tool.Call(kMain, "GetList").data, "list")), 1024U);

    G2IO_Dispose(points[500]);
    MakeInput();
}

TEST_F(Point, LogsAFullTableUnderTheUsualDescriptorLimitAndSpreadsItsSaves)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // No more descriptors than there are points, so not every series file can stay open. The
    // service is started again afterwards, to begin under this limit.
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    G2IOQmod_Stop();
    ASSERT_EQ(G2IOQmod_Start(), 0);

    std::vector<G2IO> points(G2IODevice::kMaxPoints);
    // A point counts as saved once it has no pending events.
    const auto saved = [&] { return std::ranges::count(points, G2IOEventFlags::None, &G2IO::pendingEvents); };
    ConsoleOf([&] {
        FillTable(points);
        for (G2IO& point : points) {
            G2IO_SetData_Boolean(point, "log_enabled", true);
            G2IO_SetData_Integer(point, "log_interval", 60'000);
        }
        EXPECT_TRUE(RunUntil([&] { return saved() > 0; }));
        EXPECT_LT(saved(), 10);
        EXPECT_TRUE(RunUntil([&] { return saved() == 1024; }, 10'000));
    });
    EXPECT_EQ(g_ChronoDBDevice.series.m_Count, 1024);
}

TEST_F(Point, SurvivesEveryFailingAllocation)
{
    MakeOutput();
    // With logging and a binding in the file, the allocations for the series and the list get
    // their turn to fail as well.
    WriteFile(FileOf(kInput),
              R"({"log_enabled": true, "log_interval": 1000, "con": [{"id": ")" + Text(kOutput) + "\"}]}");
    const std::string file = ReadFile(FileOf(kInput));
    FailEachAllocation([&](const FailingAllocation&) {
        // An earlier round may have saved the point, so each one begins from the same text.
        WriteFile(FileOf(kInput), file);
        const int result =
            G2IO_Initialize(input, TestID(kInput), G2IO_Direction_Input, ComValue_Type::BOOL, 4, nullptr);
        EXPECT_EQ(result == 0, input.service != nullptr);
        // Also runs on a point that failed to initialise, which has to bear it.
        G2IO_Work(input, g_TestClock.wall, g_TestClock.monotonic);
        G2IO_Dispose(input);
        // The first slot belongs to `output`, which must be the only point left after each round.
        EXPECT_EQ(g_G2IODevice->slots[0].count, 1);
        EXPECT_EQ(g_G2IODevice->used.m_Count, 1);
    });
}

TEST_F(Point, DerivesItsIDFromThePathAndTheController)
{
    ComValue id;
    G2IODevice_CalculateGIO_ID(id, *g_G2IODevice, "abc");
    // Files and bindings go by the id, so a change in how it is derived would cut stored points
    // loose from them; the fixed text here would show it.
    EXPECT_EQ(id, UuidValue("90015098-3cd2-4fb0-d696-020000000001"));
}

} // namespace
