// The data links and the window block. The carriers and the network block are in tests/system/test_links.py.

#include "logics/blocks/BlockTest.h"
#include "support/ComPeer.h"
#include "support/MemoryChannel.h"
#include "support/SocketCalls.h"
#include "support/network/TestServers.h"

namespace {

enum : uint32_t {
    kTCPCarrier = 1102,
    kMSTP = 1111,
    kwComLink = 1112,
    kASCII = 1113,
    kUDP = 1114,
    kModbus = 1115,
    kWindow = 1201,
};

/// One link block on a carrier in memory. The test plays the layer above.
class DataLinkTest : public BlockTest {
protected:
    // The block holds on to `carrier` and `wire`, which are gone before the base class is
    // destroyed, so it has to be unloaded here.
    ~DataLinkTest() override { Unload(); }

    // Load makes a new block and with it a new line, so the handlers are bound again after each
    // one.
    void Start(uint32_t type, std::string_view constants = "")
    {
        Load(type, constants);
        Connect("Carrier", carrier);
        Line().upward = {Bind<Next>(*this), Bind<Received>(*this)};
    }

    NetworkLine& Line() { return Output<NetworkLine>("Network"); }

    // Gives -1 where the block offers no size, as a link without its carrier does.
    int MaxSize()
    {
        ComMessage message;
        return Line().downward.MaxSizeOr(-1, message);
    }

    // Turns the worker until the test clock has moved on by `ms`, and returns what was printed
    // meanwhile. The loop depends on the clock moving by itself, so the step for each read is set
    // first; it stays set afterwards.
    std::string Work(uint64_t ms)
    {
        g_TestClock.stepPerReadMs = 1;
        return ConsoleOf([&] {
            for (const MonotonicMs end = g_TestClock.monotonic + ms; g_TestClock.monotonic < end;)
                WorkerTest::Rotate();
        });
    }

    // Hands `toSend` to the link once: the exchange empties it, and later calls return 0 until a
    // test fills it again.
    static int Next(DataLinkTest& test, ComMessage& out, MonotonicMs /*now*/)
    {
        return Buffer_AddBufferFill(out.body, AsBytes(std::exchange(test.toSend, {}))) > 0;
    }

    // Texts are joined, so a message that arrives twice or should not arrive shows up in the
    // comparison.
    static int Received(DataLinkTest& test, ComMessage& message, MonotonicMs /*now*/)
    {
        test.heard += AsText(message.body.Unread());
        return 1;
    }

    MemoryChannel wire;
    CarrierLine carrier = wire.a.Carrier();
    std::string toSend;
    std::string heard;
};

TEST_F(DataLinkTest, ALinkStartsWithItsCarrierAndItsTaskEndsWithTheApp)
{
    const int idle = WorkerTest::LiveTasks();
    // The block's type, the tasks it adds once it has a carrier, and its largest message. ASCII
    // adds no task and offers no size even then.
    const std::array<int, 3> cases[] = {{kMSTP, 1, 200}, {kwComLink, 1, 500}, {kASCII, 0, -1}, {kModbus, 1, 255}};
    for (const auto& [type, tasks, maxSize] : cases) {
        SCOPED_TRACE(type);
        Load(type);
        // Counted before a carrier is connected: 100 ms without one must not start a task.
        const int loaded = WorkerTest::LiveTasks();
        Work(100);
        EXPECT_EQ(WorkerTest::LiveTasks(), loaded);
        EXPECT_EQ(MaxSize(), -1);

        // The wire serves all the cases, so its count starts over. The disconnects are not reset:
        // no unload may cause one.
        wire.a.connects = 0;
        Connect("Carrier", carrier);
        Work(300);
        EXPECT_EQ(WorkerTest::LiveTasks(), loaded + tasks);
        EXPECT_EQ(MaxSize(), maxSize);
        EXPECT_EQ(wire.a.connects, 1);

        Unload();
        EXPECT_EQ(WorkerTest::LiveTasks(), idle);
        EXPECT_EQ(wire.a.disconnects, 0);
    }
}

TEST_F(DataLinkTest, MSTPCarriesMessagesInItsOwnFrameTypeAndCanBeDisabled)
{
    Start(kMSTP, "Address=1 MaxMaster=2");
    toSend = "hi";
    Work(2000);
    const std::string sent = ToHex(wire.aToB.TakeAll());
    // In an MS/TP frame, 55 ff is the preamble, then come the type ca, the destination ff for
    // everyone, the source 01 from `Address`, and the length 00 02 of "hi".
    const size_t at = sent.find("55 ff ca ff 01 00 02");
    ASSERT_NE(at, sent.npos) << sent;

    // Disabled and enabled, it listens for half a second: time to hear its own frame as another's.
    for (const auto& [input, text] :
         {std::pair{"Disable=true", "MSTP_State_Disable\r\n"}, std::pair{"Disable=false", "MSTP_State_Enable\r\n"}}) {
        // The text must appear exactly once, although the link works many times in these 100 ms.
        Set(input);
        const std::string console = Work(100);
        EXPECT_TRUE(Contains(console, text) && console.find(text) == console.rfind(text)) << console;
    }
    EXPECT_EQ(wire.a.disconnects, 1);
    const std::string ofAnotherType = "55 ff 06 ff 02 00 01 29 78 b7 0f ";
    // The frame is 8 bytes of header, 2 of data and 2 of checksum, and each byte takes three
    // characters of the hex text, hence 12 * 3. The frame of type 06 goes in front of it and must
    // be passed over without a trace in `heard`.
    wire.bToA.Put(FromHex(ofAnotherType + sent.substr(at, 12 * 3)));
    Work(100);
    EXPECT_EQ(heard, "hi");
}

TEST_F(DataLinkTest, EachDirectionOfAwComLinkCanBeDisabled)
{
    Start(kwComLink);
    Set("DisableRX=true DisableTX=false");
    toSend = "hi";
    Work(100);
    // The link's own frame is fed back to it. With receiving disabled it is not heard yet, but it
    // must not be lost: it is heard below, once receiving is enabled.
    wire.bToA.Put(wire.aToB.TakeAll());
    Work(100);
    EXPECT_EQ(heard, "");

    Set("DisableRX=false DisableTX=true");
    // One pass carries the new inputs to the link before there is anything to send; otherwise
    // "kept" might still go out.
    Step();
    toSend = "kept";
    Work(2000);
    EXPECT_EQ(heard, "hi");
    EXPECT_TRUE(wire.aToB.bytes.empty());
}

TEST_F(DataLinkTest, AwComLinkOnATCPCarrierLetsAClosedConnectionGoAndConnectsAgainAtItsDeadline)
{
    constexpr uint64_t kDeadPeerMs = 6'000;
    TCPTestServer server(4000);
    Load(kTCPCarrier, "Address='127.0.0.1' Port=4000");
    // As the link block runs it.
    wComLink link;
    wComLink_Initialize(link, CarrierLine_GetChannel(Output<CarrierLine>("Carrier")));
    // Declared after `link`, so the handle is destroyed before the object its task works on.
    const TaskHandle task = StateMachineWorker_CreatePrio<wComLink_Work>(link);
    ASSERT_TRUE(WorkerTest::RunUntil([&] { return server.connections.size() == 1; }, 100));

    server.connections[0].Send(AsText(FromHex("aa 00 00 ba 61"))); // A poll, which sets the deadline.
    server.connections[0].Close();
    const MonotonicMs closed = g_TestClock.monotonic;
    const SocketCallCounter calls;
    // Runs to 5800 ms after the close. Until then the link must wait quietly: it is down, makes
    // few socket calls and has no second connection. The connection must then come before 6100 ms.
    WorkerTest::RunFor(kDeadPeerMs - 200);
    EXPECT_FALSE(link.up);
    EXPECT_LT(calls.Receives() + calls.Sends(), 20) << "a few, where every pass made two";
    EXPECT_EQ(server.connections.size(), 1u);
    EXPECT_TRUE(WorkerTest::RunUntil([&] { return server.connections.size() == 2; }, 400));
    EXPECT_LT(g_TestClock.monotonic, closed + kDeadPeerMs + 100);
}

TEST_F(DataLinkTest, ModbusTakesItsChannelFromATextOrFallsBackToOne)
{
    // The text has to name its type: 'UI8(17)' gives 17, but a bare '17' falls back to 1, as an
    // empty constant does.
    const std::pair<const char*, uint8_t> cases[] = {
        {"", 1}, {"Channel='UI8(17)'", 17}, {"Channel='NONE()'", 1}, {"Channel='17'", 1}};
    ComValue channel;
    // Takes the place of the handler that Start bound and keeps the channel of what arrives. The
    // comma makes it return 1.
    auto keep = [&](ComMessage& tick, MonotonicMs) { return channel = tick.channelB, 1; };
    for (const auto& [constants, unit] : cases) {
        // Cleared, so that a case in which nothing arrives cannot pass with the value of the one
        // before.
        channel = {};
        Start(kModbus, constants);
        Line().upward.received = Bind(keep);
        Work(100);
        EXPECT_EQ(channel, ComValue::UI8(unit)) << constants;
    }
}

TEST_F(DataLinkTest, UDPIsABroadcastUnlessItHasAGroup)
{
    EXPECT_TRUE(Contains(ConsoleOf([&] { Load(kUDP); }), "UDPBroadcast_Initialize(:47241)"));
    EXPECT_TRUE(Contains(ConsoleOf([&] { Load(kUDP, "GroupIP='239.1.2.3' Port=5000"); }), "(239.1.2.3:5000)"));
    Step();
    Expect("Error=false");
    // No carrier was connected: unlike the links above, this block offers its size without one.
    EXPECT_EQ(MaxSize(), 200);

    // A group that is no address does not keep the block from loading; the error shows after the
    // first pass.
    EXPECT_TRUE(Contains(ConsoleOf([&] { Load(kUDP, "GroupIP='nowhere'"); }), "initialize UDPMulticast client!"));
    Step();
    Expect("Error=true");
}

/// The block on a network of its own, and a light on the main bus.
class WindowTest : public BlockTest {
protected:
    // Matches the addresses that PlugIn gives the light. The space at the end lets Start append
    // more constants.
    static constexpr const char* kChannels = "NetworkID='UI8(7)' FunctionID='STRING(Light)' ChannelID='UI8(2)' ";

    WindowTest()
    {
        EXPECT_EQ(wBusHandler_Initialize(), 0);
        PlugIn();
    }

    // The block goes first and the bus last, since both the block and the light use the bus.
    ~WindowTest() override
    {
        Unload();
        light.reset();
        wBusHandler_Dispose();
    }

    // Also brings the light back in a test that has reset it.
    void PlugIn()
    {
        light.emplace(TestID(0x11), ComValue::UI8(7));
        light->Join(*wBusHandler_GetMainBus());
        light->Open({}, ComValue::String("Light"), ComValue::UI8(2));
    }

    void Start(const std::string& constants = "") { Load(kWindow, kChannels + constants); }

    /// The bodies of the "SET"s that reach the light in that time, each behind "|".
    std::string SetsWithin(uint64_t ms)
    {
        // Taking the heard messages away makes each call report its own span of time.
        WorkerTest::RunFor(ms);
        std::string bodies;
        for (const HeardMessage& message : std::exchange(light->heard, {})) {
            if (message.method.IsString("SET") && message.type == ComMessage_Type::Confirmed)
                bodies += "|" + ToHex(message.body);
        }
        return bodies;
    }

    std::optional<ComPeer> light;
};

TEST_F(WindowTest, SendsEachChangeAndRepeatsAtItsInterval)
{
    Start("Brightness=50.5 Red=0.5 Green=50.5 Blue=140 Clear=-5 Interval=10");
    // Brightness 50.5 is sent in half steps as 65, which is 101. Green is 50.5 too but becomes 64,
    // so the two are not converted alike. Blue 140 is held at c8, which is 200, and Clear -5 at 0.
    EXPECT_EQ(SetsWithin(9900), "|01 00 65 01 64 c8 00");
    EXPECT_EQ(SetsWithin(500), "|01 00 65 01 64 c8 00");

    // The change goes out without waiting for the ten seconds, and NaN is sent as 0.
    Set("Activate=true Brightness=nan Red=1e300 Clear=1.9");
    EXPECT_EQ(SetsWithin(5000), "|01 01 00 c8 64 c8 02");
    Set("Interval=0.2");
    // An interval of 0.2 s would give about twelve; three in 2.5 s shows that repeats come no
    // faster than about one a second.
    EXPECT_EQ(std::ranges::count(SetsWithin(2500), '|'), 3);
}

TEST_F(WindowTest, AChangeWhileASetIsPendingIsNotTakenAsDelivered)
{
    Start();
    Step();
    // The first SET is still on its way. Its confirmation belongs to the old values, so Red=10,
    // sent as 14, needs a SET of its own.
    Set("Red=10");
    Step();
    EXPECT_EQ(SetsWithin(1000), "|01 00 00 00 00 00 00|01 00 00 14 00 00 00");
}

TEST_F(WindowTest, ALightThatFallsSilentGoesOfflineAndComesBack)
{
    Start("Interval=2");
    WorkerTest::RunFor(1000);
    Expect("Online=true Error=false");

    light.reset();
    // The error comes well before the block goes offline, which happens between 6.9 and 7.1 s
    // after the light has gone.
    WorkerTest::RunFor(6900);
    Expect("Online=true Error=true");
    WorkerTest::RunFor(200);
    Expect("Online=false Error=true");

    PlugIn();
    // Longer than the interval of 2 s, so that a repeated SET can reach the light again.
    WorkerTest::RunFor(2500);
    Expect("Online=true Error=false");
}

TEST_F(WindowTest, LeavesNothingBehindWhenDisposedWithASetPending)
{
    const wComTransport& transport = *wBusHandler_GetMainBus()->transport;
    // With nobody to confirm it, the SET stays in the queue until the block is unloaded.
    light.reset();
    Start();
    Step();
    EXPECT_EQ(transport.queue.m_Count, 1);
    Unload();
    WorkerTest::RunFor(2000);
    EXPECT_EQ(transport.queue.m_Count, 0);
    EXPECT_EQ(transport.devices.m_Count, 0);
}

TEST_F(WindowTest, WhatCannotBeQueuedIsTriedAgainASecondLater)
{
    wComTransport& transport = *wBusHandler_GetMainBus()->transport;
    // With no room in the queue the first pass cannot send. Room comes back at once, yet the next
    // try comes only between 950 and 1250 ms later.
    const int32_t capacity = std::exchange(transport.capacity, 0);
    Start();
    Step();
    transport.capacity = capacity;
    EXPECT_EQ(SetsWithin(950), "");
    EXPECT_NE(SetsWithin(300), "");

    Load(kWindow, "NetworkID='*' Interval=1"); // There is no cloud here, and so no session.
    // Online holds for the first seconds although nothing was ever confirmed, and falls between
    // 3.9 and 4.2 s.
    Run(3.9);
    Expect("Online=true");
    Run(0.3);
    Expect("Online=false");
}

} // namespace
