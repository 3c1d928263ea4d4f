#include "Libs/Format.h"
#include "core/worker/Scheduler.h"
#include "devices/g2io/G2IOQmod.h"
#include "devices/ioboard/BoardTest.h"
#include "devices/ioboard/HWFSFile.h"
#include "support/Heap.h"
#include "support/ServiceTest.h"

namespace {

using enum PeripheralSide;

// Save times around the test clock's.
const std::string kEarlier = "0000018bcfe567ff", kNow = "0000018bcfe56800", kLater = "0000018bcfe56801";

std::string Settings(const std::string& time, unsigned count, const char* release = "737461626c65")
{
    std::string padded = release;
    padded.resize(34, '0');
    return Hex(Format("04 %s %04x 00000000 %s", time.c_str(), count, padded.c_str()));
}

/// Analog input 7, "AI", with the measure type 2.
std::string AnalogRecord(const std::string& time)
{
    return Hex("02" + time + "05 07 01 2a 414900 01 02 00000003 00000004 00000005");
}

class Board : public BoardTest {
protected:
    std::string Stored(const char* path)
    {
        const HWFSFile file(board.fs, path, "r");
        std::array<uint8_t, 100> bytes;
        return ToHex(std::span(bytes).first(std::max(HWFS_Read(board.fs, file.slot, bytes), 0)));
    }

    void Store(const char* path, std::string_view hex)
    {
        const HWFSFile file(board.fs, path, "w");
        ASSERT_EQ(HWFS_Write(board.fs, file.slot, FromHex(hex)), 0);
    }

    /// The answer to a request of the board; empty when there is none.
    std::string Ask(const char* method, std::string_view hex)
    {
        sent.clear();
        Deliver({.type = ComMessage_Type::Request, .method = ComValue::String(method)}, FromHex(hex));
        return ToHex(Await(method).body);
    }

    static int Report(std::string_view hex) { return Deliver({.type = ComMessage_Type::Message}, FromHex(hex)); }

    void Synchronise(unsigned count) { Reply(Await("Device", 1100), "03" + Settings(kEarlier, count)); }
    static Peripheral& At(uint16_t index) { return *Hardware_GetPeripheral(*g_Hardware, index); }

    /// The values sent during `ms`.
    std::vector<std::string> Values(uint64_t ms)
    {
        sent.clear();
        RunFor(ms);
        std::vector<std::string> values;
        for (const HeardMessage& message : sent)
            if (message.method.IsNone())
                values.push_back(ToHex(message.body));
        return values;
    }
};

TEST_F(Board, ReplacesSettingsThatItCannotUse)
{
    EXPECT_EQ(Stored("device"), Settings(kNow, 0));
    const struct {
        std::string stored, kept;
    } cases[] = {
        {Settings(kEarlier, 2, "6265746131"), Settings(kEarlier, 2, "6265746131")},
        {Settings(kEarlier, 2, "646576656c6f70"), Settings(kNow, 2)}, // "develop"
        {Settings(kEarlier, 2).substr(0, 92), Settings(kNow, 0)},
        {"05" + Settings(kEarlier, 2).substr(2), Settings(kNow, 0)},
    };
    for (const auto& c : cases) {
        Store("device", c.stored);
        board.Start();
        EXPECT_EQ(Stored("device"), c.kept);
        EXPECT_EQ(g_Hardware->peripherals.m_Count, g_Hardware->settings.peripheralCount);
        EXPECT_EQ(g_Hardware->info.fwRelease, g_Hardware->settings.fwRelease);
    }

    Store("device", Settings(kEarlier, 0, "4141414141414141414141414141414141"));
    board.Start();
    EXPECT_STREQ(g_Hardware->info.fwRelease.data(), "AAAAAAAAAAAAAAAA");
}

TEST_F(Board, OffersItsSettingsEverySixSecondsUntilAnAnswerApplies)
{
    EXPECT_FALSE(Sends("Device", 1000));
    HeardMessage request = Await("Device");
    EXPECT_EQ(ToHex(request.body), Settings(kNow, 0));
    for (const char* useless : {"", "ff", "04", "02 04 00"}) {
        Reply(request, useless);
        EXPECT_FALSE(Sends("Device", 5900)) << useless;
        request = Await("Device", 200);
    }
    Reply(request, "02" + Settings(kEarlier, 3));
    EXPECT_EQ(Stored("device"), Settings(kEarlier, 3));
    EXPECT_EQ(Stored("/PIO/2.pio"), Hex("02 0000000000000000 00 00 00 00 00"));
    EXPECT_TRUE(Sends("Peripheral"));
    EXPECT_FALSE(Sends("Device", 7000));
}

TEST_F(Board, AnswersTheOtherSidesSettings)
{
    EXPECT_EQ(Ask("Device", "04 00"), "fe");
    EXPECT_EQ(Ask("Device", Settings(kEarlier, 1)), "02 " + Settings(kNow, 1));
    EXPECT_FALSE(g_Hardware->settingsSynced);
    EXPECT_EQ(Ask("Device", Settings(kNow, 1)), "01");
    EXPECT_TRUE(g_Hardware->settingsSynced);
    EXPECT_EQ(Ask("Device", Settings(kLater, 2)), "00");
    EXPECT_EQ(Stored("device"), Settings(kLater, 2));
    EXPECT_EQ(g_Hardware->peripherals.m_Count, 2);

    board.Start(HardwareRole::Slave);
    EXPECT_EQ(Ask("Device", Settings(kLater, 5)), "03 " + Settings(kLater, 2));
}

TEST_F(Board, PeripheralsTakeTurnsWithOneRequestAtATime)
{
    Synchronise(2);
    const auto next = [&](uint8_t index, uint64_t limitMs = 100) {
        const HeardMessage request = Await("Peripheral", limitMs);
        EXPECT_EQ(request.body.size() > 1 ? request.body[1] : -1, index);
        return request;
    };
    next(0);
    EXPECT_FALSE(Sends("Peripheral", 900));
    Reply(next(1, 200), "ff");
    Reply(next(0), "02" + AnalogRecord(kEarlier));
    Reply(next(1), "02 02 00"); // Unreadable: it waits for its timeout.
    Reply(next(1, 1100), "01");
    EXPECT_FALSE(Sends("Peripheral", 2000));
    EXPECT_EQ(Stored("/PIO/0.pio"), AnalogRecord(kEarlier));
}

TEST_F(Board, ALocalChangeOutlivesAnOlderAnswerAndAClockThatIsBehind)
{
    Store("/PIO/0.pio", AnalogRecord(kNow));
    Synchronise(1);
    const HeardMessage request = Await("Peripheral");

    g_TestClock.wall = 5000;
    ASSERT_EQ(Peripheral_Commit(At(0)), 0);
    Reply(request, "01");
    EXPECT_EQ(ToHex(Await("Peripheral").body), "00 00 " + AnalogRecord(kLater));
}

TEST_F(Board, TheLaterPeripheralRecordWins)
{
    Synchronise(1);
    Reply(Await("Peripheral"), "01");
    EXPECT_EQ(Ask("Peripheral", "0000" + AnalogRecord(kNow)), "00");
    EXPECT_EQ(Ask("Peripheral", "0000" + AnalogRecord(kNow)), "01");
    EXPECT_EQ(Ask("Peripheral", "0000" + AnalogRecord(kEarlier)), "02 " + AnalogRecord(kNow));

    for (const std::string& bad : {"0001" + AnalogRecord(kLater), "0000 02" + kLater + "0b 00 01 00 00",
                                   "0000 02" + kLater + "05 00 01 00 41", "0000 01" + kLater + "05 00 01 00 00"})
        EXPECT_EQ(Ask("Peripheral", bad), "") << bad;
    EXPECT_EQ(Stored("/PIO/0.pio"), AnalogRecord(kNow));
}

TEST_F(Board, ARecordThatCannotBeSavedIsNotReportedAsTaken)
{
    Synchronise(1);
    const HeardMessage request = Await("Peripheral");
    FileEEPROM_Close(board.image);

    Reply(request, "02" + AnalogRecord(kEarlier));
    EXPECT_TRUE(Sends("Peripheral"));
    EXPECT_EQ(Ask("Peripheral", "0000" + AnalogRecord(kNow)), "ff");
    EXPECT_EQ(Ask("Device", Settings(kLater, 1)), "ff");
}

TEST_F(Board, ACountBeyondTheFileTableGivesThePeripheralsThatFit)
{
    Synchronise(0xFFFF);
    board.Start();
    EXPECT_EQ(g_Hardware->peripherals.m_Count, HWFS::kEntryCount - 3); // Less "/", "/PIO" and "device".
}

TEST_F(Board, EveryTypesRecordSurvivesARestart)
{
    const std::string name32 = ToHex(AsBytes(std::string(32, 'n')));
    const std::string digital = "01 09 0102030405060708 1112131415161718 2122232425262728 f1f2f3f4f5f6f7f8";
    const struct {
        std::string given, kept = given;
    } cases[] = {
        {"02 01 01 00" + name32 + "6e6e 00" + digital, "02 01 01 00" + name32 + "00" + digital},
        {"03 01 02 00 00" + digital},
        {"06 01 02 00 00 01 00000001 00000002 00000003"},
        {"09 00 02 00 00 01"},
        {"0a 00 02 00 00 01 abcd"},
        {"04 00 02 00 00 01 abcd", "04 00 02 00 00"},
        {"05 00 01 00 00 01 02 000000", "05 00 01 00 00 01 02 00000000 00000000 00000000"},
        {"0a 00 02 00 00 02 abcd", "0a 00 02 00 00 01 0000"},
    };
    Synchronise(1);
    unsigned time = 0;
    for (const auto& c : cases) {
        const std::string head = Format("02 %016x", ++time);
        EXPECT_EQ(Ask("Peripheral", "0000" + head + c.given), "00");
        board.Start();
        EXPECT_EQ(Ask("Peripheral", "0000 02 0000000000000000 00000000 00"), Hex("02" + head + c.kept));
    }
}

TEST_F(Board, AShrinkingCountTakesTheHighestIndexAndItsRequest)
{
    Synchronise(3);
    Reply(Await("Peripheral"), "01");
    Reply(Await("Peripheral"), "01");
    const HeardMessage pending = Await("Peripheral");
    const Weak<Peripheral> last = &At(2);
    LinkedList_MoveToStart(g_Hardware->peripherals, last);

    EXPECT_EQ(Ask("Device", Settings(kNow, 2)), "00");
    EXPECT_FALSE(last);
    Reply(pending, "01");
    RunFor(2000);

    EXPECT_EQ(Ask("Device", Settings(kLater, 3)), "00");
    EXPECT_EQ(g_Hardware->peripherals.m_Count, 3);
    EXPECT_TRUE(Sends("Peripheral"));
}

TEST_F(Board, SendsChangesAtOnceEchoesInputsAndRepeatsEveryTenSeconds)
{
    using Sent = std::vector<std::string>;
    Peripheral& input = AddPeripheral(PeripheralType::DigitalInput, 0, Input);
    Peripheral& output = AddPeripheral(PeripheralType::AnalogOutput, 0, Output);
    EXPECT_EQ(Values(100), (Sent{"00 00 00", "00 01 00"}));

    EXPECT_EQ(Report("0000 09 01"), 1);
    EXPECT_EQ(Report("0001 0a 40000000"), 1);
    EXPECT_EQ(Values(100), Sent{"00 00 09 01"});
    EXPECT_EQ(Peripheral_SetValue(output, ComValue::Float(1)), 0);
    EXPECT_EQ(Values(100), Sent{"00 01 0a 3f 80 00 00"});

    EXPECT_EQ(Report("0000 09 01"), 1);
    EXPECT_EQ(Peripheral_SetValue(output, ComValue::Float(1.005f)), 1);
    for (const char* bad : {"00", "0002 09 00", "0001 0a 40", "0001 77"})
        EXPECT_NE(Report(bad), 1) << bad;
    EXPECT_EQ(Values(9700), Sent{});
    EXPECT_EQ(Values(400), (Sent{"00 00 09 01", "00 01 0a 3f 80 00 00"}));

    EXPECT_EQ(output.reported, ComValue::Float(2));
    EXPECT_EQ(Peripheral_GetValue(input, ComValue_Type::BOOL, nullptr, true), 0);
    EXPECT_EQ(Peripheral_GetValue(input, ComValue_Type::BOOL, nullptr, true), -1);
}

TEST_F(Board, AValueCostsNoAllocation)
{
    AddPeripheral(PeripheralType::DigitalInput, 0, Input);
    std::array<uint8_t, 16> room{0, 0, 9, 1};
    ComMessage message;
    Buffer_Set(message.body, room);
    ASSERT_EQ(Buffer_ForwardWrite(message.body, 4), 0);

    const HeapWatch heap;
    const int moved = Hardware_MessageReceived(*g_Hardware, message, 1) + Hardware_NextMessage(*g_Hardware, message, 1);
    EXPECT_EQ(heap.Allocations(), 0U);
    EXPECT_EQ(moved, 2);
}

TEST_F(Board, LogsTheFirmwareReport)
{
    const auto log = [&](const std::string& hex) { return ConsoleOf([&] { Ask("Firmware", hex); }); };
    EXPECT_TRUE(Contains(log("01 02 03 494f00 04 01 00000105"), "Firmware: 2, 3, IO, 4, 1, 261\r\n"));
    EXPECT_TRUE(Contains(log("01 02 03" + std::string(66, '4')), "Model name is too long! > DDD"));
    EXPECT_TRUE(Contains(log("02"), "Unknown message version! > 2"));
}

class BoardService : public ServiceTest {
protected:
    static constexpr Channels kChannels{ComValue::String("Hardware"), ComValue::UI8(1)};

    BoardService()
    {
        EXPECT_EQ(Scheduler_Initialize(), 0);
        EXPECT_EQ(NTPClient_InitializeGlobal(), 0);
        EXPECT_EQ(G2IOQmod_Initialize(), 0);
        EXPECT_EQ(HardwareQmod_Initialize(), 0);
    }

    ~BoardService() override
    {
        HardwareQmod_Dispose();
        G2IOQmod_Dispose();
        NTPClient_DisposeGlobal();
        Scheduler_Dispose();
    }

    std::string Discover(std::string_view hex)
    {
        return ToHex(tool.CallRaw(tool.Session(kChannels), "Discover", FromHex(hex)).body);
    }

    /// How often the clocks were brought together while the test clock ran on by `ms`, in steps of a second.
    static int TimeRequestsIn(uint64_t ms)
    {
        return Occurrences(ConsoleOf([&] { RunFor(ms, 1000); }), "NTPClient_Get: ");
    }
};

TEST_F(BoardService, AnswersDiscoverOnceG2IOIsThere)
{
    const std::string answer = Hex("01 00000000000000000000000000000000 514f58303100 00");
    Rotate();
    EXPECT_EQ(Discover("01"), answer);
    EXPECT_EQ(Discover("02"), "");
    EXPECT_EQ(HardwareQmod_Initialize(), 1);

    SetEnabled(kG2IOAppID, false);
    SetEnabled(kHardwareAppID, false);
    SetEnabled(kHardwareAppID, true);
    EXPECT_EQ(Discover("01"), "");
    SetEnabled(kG2IOAppID, true);
    EXPECT_EQ(Discover("01"), answer);
}

TEST_F(BoardService, AStopLeavesNothingBehind)
{
    Rotate(3);
    ASSERT_NE(g_NTPClient->state, NTPClient::State::Idle);
    SetEnabled(kHardwareAppID, false);
    EXPECT_FALSE(g_Hardware);
    EXPECT_FALSE(g_HardwareQmod->image.file);
    EXPECT_EQ(g_NTPClient->state, NTPClient::State::Idle);
    EXPECT_EQ(g_Scheduler->entries.m_Count, 0);
    EXPECT_EQ(Discover("01"), "");
}

TEST_F(BoardService, RunsOnWithoutItsImage)
{
    WriteFile("hardware.dat/in the way", "");
    const std::string console = ConsoleOf([] { RunFor(11'000); });
    EXPECT_FALSE(g_Hardware);
    EXPECT_TRUE(g_HardwareQmod->app->started);
    EXPECT_TRUE(Contains(console, "Hardware_InitializePtr: -2"));
    EXPECT_TRUE(Contains(console, "INT/RTC Peripheral not found!"));
}

TEST_F(BoardService, AsksForTheTimeEveryTenSecondsUntilTheBoardsClockIsKnownThenEveryHour)
{
    EXPECT_EQ(TimeRequestsIn(1000), 1);
    EXPECT_EQ(TimeRequestsIn(30'000), 3);
    AddPeripheral(PeripheralType::RTC, 0, Output, "INT/RTC");
    EXPECT_EQ(TimeRequestsIn(10'000), 1);
    EXPECT_EQ(TimeRequestsIn(3'599'000), 0);
    EXPECT_EQ(TimeRequestsIn(1000), 1);
}

TEST_F(BoardService, WithoutTheBoardsClockAsksEveryTenSecondsForTenMinutesOnly)
{
    EXPECT_EQ(TimeRequestsIn(1000), 1);
    EXPECT_EQ(TimeRequestsIn(600'000), 60);
    EXPECT_EQ(TimeRequestsIn(3'599'000), 0);
    EXPECT_EQ(TimeRequestsIn(1000), 1);
}

TEST_F(BoardService, TheBoardSetsTheSystemClockAndTheTimeServerSetsTheBoard)
{
    Rotate();
    Peripheral& rtc = AddPeripheral(PeripheralType::RTC, 0, Output, "INT/RTC");
    constexpr int64_t kNone = INT64_MIN;

    // Times are in milliseconds from the system's.
    const struct {
        int64_t report, reportAge, server, system, boardSetTo;
    } cases[] = {
        {4000, 0, 0, 0, kNone},          {-4001, 0, -1, -4001, kNone},
        {0, 0, 4001, 0, 4001},           {9000, 0, kNone, 9000, kNone},
        {kNone, 0, 100'000, 0, 100'000}, {-900'000, 900'000, 0, 0, kNone}, // An old report of a clock that is right.
    };
    for (const auto& c : cases) {
        const EpochMs wall = g_TestClock.wall;
        const auto valueAt = [&](int64_t time) { return time == kNone ? ComValue{} : ComValue::UI64(wall + time); };
        rtc.wanted = {};
        rtc.reported = valueAt(c.report);
        rtc.reportedAt = g_TestClock.monotonic - c.reportAge;
        HardwareMaster_NTP_Callback(g_HardwareQmod->master, *g_NTPClient, g_TestClock.monotonic, c.server == kNone,
                                    valueAt(c.server).Get<EpochMs>());
        EXPECT_EQ(g_TestClock.wall, wall + c.system) << c.report;
        EXPECT_EQ(rtc.wanted, valueAt(c.boardSetTo)) << c.report;
        EXPECT_TRUE(rtc.reported.IsNone() && !rtc.owner);
    }

    g_TestClock.refuseSet = true;
    rtc.reported = ComValue::UI64(1000);
    ASSERT_EQ(Peripheral_TakeOwnership(rtc, this), 0);
    const std::string console = ConsoleOf([] {
        HardwareMaster_NTP_Callback(g_HardwareQmod->master, *g_NTPClient, g_TestClock.monotonic, false,
                                    g_TestClock.wall);
    });
    EXPECT_TRUE(Contains(console, "Failed to take ownership of RTC!"));
    EXPECT_FALSE(Contains(console, "RTC: Synced"));
}

} // namespace
