#include "devices/serial/MSTP.h"
#include "devices/serial/MSTPCRC.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

#include <list>
#include <map>
#include <set>

namespace {

using Type = MSTPFrame::Type;
using Master = MSTPMaster::State;

// The examples of Annex G are this token from 5 to 16, and the data 01 22 30 with the CRC 10 BD.
constexpr const char* kToken = "55 ff 00 10 05 00 00 8c";

class MSTPFramingTest : public testing::Test {
protected:
    MSTPFramingTest()
    {
        g_TestClock.stepPerReadMs = 1;
        MSTPFraming_Initialize(framing);
    }

    int Transmit(Type type, Bytes data) { return MSTPFraming_Transmit(framing, carrier, type, 16, 5, data); }

    std::string Wire(Type type, Bytes data = {})
    {
        EXPECT_EQ(Transmit(type, data), 0);
        return ToHex(wire.aToB.TakeAll());
    }

    /// The types of the frames that come out of these bytes.
    std::vector<int> Receive(const std::string& hex)
    {
        std::vector<int> types;
        wire.bToA.Put(FromHex(hex));
        for (int call = 0; call < 100; ++call) {
            if (MSTPFraming_Receive(framing, carrier) == MSTPReceived::Frame)
                types.push_back(ToUnderlying(framing.frame.type));
            framing.frameReady = false;
        }
        return types;
    }

    MemoryChannel wire;
    CarrierLine carrier = wire.a.Carrier();
    MSTPFraming framing;
};

TEST_F(MSTPFramingTest, SendsTheStandardsExamples)
{
    wire.aToB.maxWrite = 3;
    EXPECT_EQ(Wire(Type::Token), kToken);
    const std::string withData = Wire(Type::wCom, FromHex("01 22 30"));
    EXPECT_TRUE(withData.starts_with("55 ff ca 10 05 00 03") && withData.ends_with("01 22 30 10 bd")) << withData;
}

TEST_F(MSTPFramingTest, ASendFailsWithTooMuchDataOrAfterAStall)
{
    EXPECT_EQ(Transmit(Type::wCom, std::vector<uint8_t>(502)), 1);
    EXPECT_TRUE(wire.aToB.bytes.empty());

    wire.aToB.maxWrite = 0;
    const MonotonicMs start = g_TestClock.monotonic;
    EXPECT_EQ(Transmit(Type::Token, {}), 1);
    EXPECT_NEAR(static_cast<double>(g_TestClock.monotonic - start), 20, 2);
}

TEST_F(MSTPFramingTest, DropsWhatIsDamagedAndTakesTheNextFrame)
{
    const std::string data = Wire(Type::wCom, FromHex("01 22 30"));
    const std::string tooLong = "ca 10 05 01 f6";
    const struct {
        std::string before;
        std::vector<int> types;
    } cases[] = {
        {"00 ff 55 12 55 55", {0}},
        {"55 ff 00 10 05 00 00 8d", {0}},
        {data.substr(0, data.size() - 2) + "bc", {0}},
        {"55 ff" + tooLong + ToHex(std::array{MSTPCRC_Calculate8(FromHex(tooLong))}), {0}},
        {data + "ff", {202, 0}},
        {Wire(Type{203}), {255, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Receive(c.before + kToken), c.types) << c.before;

    EXPECT_TRUE(Receive(data.substr(0, 27)).empty()); // Cut inside its data, and then silence.
    EXPECT_EQ(Receive(kToken), std::vector{0});
}

TEST_F(MSTPFramingTest, TheLargestFrameSurvivesASlowLine)
{
    std::vector<uint8_t> data(501, 0x55);
    data.back() = 7;
    wire.bToA.maxRead = 2;
    EXPECT_EQ(Receive(Wire(Type::wCom, data)), std::vector{202});
    EXPECT_EQ(ToHex(framing.frame.Data()), ToHex(data));
}

TEST_F(MSTPFramingTest, AnEndlessPreambleDoesNotKeepTheThread)
{
    for (const size_t perRead : {512, 1}) {
        wire.bToA.maxRead = perRead;
        wire.bToA.bytes.assign(100'000, 0x55);
        MSTPFraming_Initialize(framing);
        const MonotonicMs start = g_TestClock.monotonic;
        EXPECT_EQ(MSTPFraming_Receive(framing, carrier), MSTPReceived::Nothing);
        EXPECT_LE(framing.eventCount, 511U);
        EXPECT_LE(g_TestClock.monotonic - start, 22U);
    }
}

/// A node, and the owner that it calls.
struct Station {
    MemoryChannel wire;
    MSTP node;
    std::string toSend;
    uint8_t askStation = MSTPFrame::kBroadcast; ///< Any other gets `toSend` as a request.
    std::vector<std::string> heard;

    static MSTPNext Next(Station& self, MSTPFrame& frame)
    {
        if (self.toSend.empty())
            return MSTPNext::Nothing;
        MSTPFrame_SetData(frame, AsBytes(std::exchange(self.toSend, {})));
        if (self.askStation == MSTPFrame::kBroadcast)
            return MSTPNext::Send;
        frame.type = Type::DataExpectingReply;
        frame.destination = self.askStation;
        return MSTPNext::SendAndWait;
    }

    static MSTPAnswer Received(Station& self, const MSTPFrame& frame, MSTPFrame* reply)
    {
        if (frame.length > 0)
            self.heard.push_back(std::to_string(frame.source) + ":" + std::string(AsText(frame.Data())));
        if (frame.type != Type::DataExpectingReply)
            return MSTPAnswer::Taken;
        MSTPFrame_SetData(*reply, AsBytes("pong"));
        return MSTPAnswer::SendReply;
    }
};

/// Stations on one line: what one writes, all the others read.
class MSTPBusTest : public testing::Test {
protected:
    using Hop = std::pair<int, int>;
    using Ring = std::set<Hop>;
    using Texts = std::vector<std::string>;

    MSTPBusTest() { g_TestClock.stepPerReadMs = 1; }

    Station& Join(uint8_t address, uint8_t maxMaster = 5)
    {
        Station& station = stations.emplace_back();
        MSTP_Initialize(station.node, address, false, Bind<Station::Received>(station), Bind<Station::Next>(station));
        station.node.carrier = station.wire.a.Carrier();
        station.node.master.Nmax_master = maxMaster;
        return station;
    }

    void Pass()
    {
        const MonotonicMs now = SystemMonotonicMS();
        for (Station& station : stations) {
            MSTP_Work(station.node, now);
            const std::vector<uint8_t> frame = station.wire.aToB.TakeAll();
            if (frame.empty())
                continue;
            sent[Type{frame[2]}].emplace_back(frame[4], frame[3]);
            for (Station& other : stations) {
                if (&other != &station)
                    other.wire.bToA.Put(frame);
            }
        }
    }

    void Run(uint64_t ms)
    {
        for (const MonotonicMs end = g_TestClock.monotonic + ms; g_TestClock.monotonic < end;)
            Pass();
    }

    /// Who passes the token to whom, after `settleMs`.
    Ring RingAfter(uint64_t settleMs)
    {
        Run(settleMs);
        sent.clear();
        Run(2000);
        return {sent[Type::Token].begin(), sent[Type::Token].end()};
    }

    std::list<Station> stations;
    std::map<Type, std::vector<Hop>> sent; ///< Source and destination, by type.
};

TEST_F(MSTPBusTest, ThreeNodesFormARingAndCarryData)
{
    Station &one = Join(1), &two = Join(2), &four = Join(4);
    ASSERT_EQ(RingAfter(3000), (Ring{{1, 2}, {2, 4}, {4, 1}}));

    two.toSend = "all";
    Run(500);
    one.toSend = "ping";
    one.askStation = 4;
    Run(500);
    EXPECT_EQ(one.heard, (Texts{"2:all", "4:pong"}));
    EXPECT_EQ(two.heard, Texts{});
    EXPECT_EQ(four.heard, (Texts{"2:all", "1:ping"}));

    one.toSend = "nobody there";
    one.askStation = 3;
    EXPECT_EQ(RingAfter(500).size(), 3U);
    EXPECT_TRUE(sent[Type::PollForMaster].empty());
}

TEST_F(MSTPBusTest, TheRingSurvivesALostTokenNoiseAndANodeThatLeavesAndReturns)
{
    const Ring whole = {{1, 2}, {2, 4}, {4, 1}};
    Station &one = Join(1), &two = Join(2);
    Join(4);
    Run(3000);

    for (Station& station : stations) { // Whoever had the token forgets it.
        station.wire.bToA.bytes.clear();
        MSTP_ResetRXFrame(station.node);
        station.node.master.state = Master::IDLE;
    }
    sent.clear();
    Run(450);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(RingAfter(3000), whole);

    one.wire.aToB.corruptOneIn = 3;
    Run(5000);
    one.wire.aToB.corruptOneIn = 0;
    EXPECT_EQ(RingAfter(60'000), whole);

    two.node.state = MSTPState::Close;
    EXPECT_EQ(RingAfter(3000), (Ring{{1, 4}, {4, 1}}));
    EXPECT_EQ(two.wire.a.disconnects, 1);

    two.wire.bToA.bytes.clear();
    two.node.state = MSTPState::Reset;
    EXPECT_EQ(RingAfter(60'000), whole);
    EXPECT_EQ(two.node.master.Nmax_master, 5);
}

TEST_F(MSTPBusTest, NodesWithoutAnAddressTakeFreeOnes)
{
    Join(1);
    Station& second = Join(MSTP::kDynamicAddress);
    EXPECT_EQ(RingAfter(60'000), (Ring{{1, 2}, {2, 1}}));
    Station& third = Join(MSTP::kDynamicAddress);
    EXPECT_EQ(RingAfter(120'000), (Ring{{1, 2}, {2, 3}, {3, 1}}));
    EXPECT_EQ(second.node.dynamic.phase, MSTP::Dynamic::Phase::Claimed);
    EXPECT_EQ(third.node.master.TS, 3);
}

TEST_F(MSTPBusTest, AClashAtTheLastAddressGoesOnAtOne)
{
    MSTP& node = Join(MSTP::kDynamicAddress).node;
    Run(5);
    node.master.TS = UINT8_MAX;
    MSTPFrame frame;
    MSTPFrame_Init(frame, Type::Token, UINT8_MAX, 7);
    MSTP_DynamicWork(node, frame, MSTPDirection::Received);
    EXPECT_EQ(node.master.TS, 1);
    EXPECT_EQ(node.master.NS, 1);
    EXPECT_EQ(node.master.PS, 1);
}

TEST_F(MSTPBusTest, ALoneNodeIsSoleMasterUntilAnotherComes)
{
    Station& alone = Join(3, 1); // Above its own highest master.
    EXPECT_TRUE(Contains(ConsoleOf([&] { Run(1000); }), "Sole"));
    EXPECT_EQ(sent[Type::PollForMaster], (std::vector<Hop>{{3, 0}, {3, 1}, {3, 2}}));

    alone.toSend = "hello";
    Run(20);
    EXPECT_EQ(sent[Type::DataNotExpectingReply], (std::vector<Hop>{{3, 255}}));

    Join(0, 3);
    EXPECT_TRUE(Contains(ConsoleOf([&] { Run(3000); }), "Multi"));
    EXPECT_EQ(RingAfter(0), (Ring{{0, 3}, {3, 0}}));
}

TEST_F(MSTPBusTest, ANodeMakesATokenInItsSlotOrAfterAllSlots)
{
    const std::pair<uint64_t, bool> cases[] = {{529, false}, {530, true},  {539, true},
                                               {540, false}, {560, false}, {561, true}};
    MSTP& node = Join(3).node;
    for (const auto& [silence, makes] : cases) {
        node.state = MSTPState::Start;
        Run(5);
        node.master.state = Master::NO_TOKEN;
        const MonotonicMs now = node.framing.lastByteTime + silence;
        MSTPMaster_Work(node.master, now);
        EXPECT_EQ(node.master.state, makes ? Master::POLL_FOR_MASTER : Master::NO_TOKEN) << silence;
        EXPECT_EQ(node.master.PS, makes ? 4 : 3);
    }
    // A byte that is newer than the pass is no long silence.
    MSTPMaster_Work(node.master, node.framing.lastByteTime - 1);
    EXPECT_EQ(node.master.PS, 4);
}

TEST_F(MSTPBusTest, AMissingOrBrokenCarrierIsOpenedOnceASecond)
{
    Station& station = Join(1);
    MemoryEnd& port = station.wire.a;
    port.connectResult = -1;
    Run(2500);
    EXPECT_EQ(port.connects, 3);

    port.connectResult = 0;
    Run(900);
    EXPECT_EQ(port.connects, 4);
    EXPECT_TRUE(sent.empty()) << "it listens first";

    auto fail = [](MutableBytes) { return -1; };
    station.node.carrier.read = Bind(fail);
    Run(1500);
    EXPECT_EQ(port.disconnects, 1);
    EXPECT_EQ(port.connects, 5);
}

} // namespace
