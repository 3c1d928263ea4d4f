#include "RelayTest.h"
#include "network/TCPServer.h"
#include "support/Heap.h"
#include "support/SocketCalls.h"
#include "support/network/TestServers.h"

namespace {

using QuorlClientTest = RelayTest;

TEST_F(QuorlClientTest, RegistersJoinsAndListens)
{
    EXPECT_EQ(relay.Await("VNW_REQ")->payload, Hex("04") + "home" + Hex("00 ff ff"));
    const RelayPacket listen = *relay.Await("LISTEN");
    EXPECT_EQ(std::tuple(listen.network, listen.source, listen.protocol),
              std::tuple("home", RelayPacket::kController, QuorlProtocol::ChannelControl));
    EXPECT_EQ(channel->state, wNetworkChannel::State::Listening);

    wNetworkLayer_RegisterVendor(client.registration);
    EXPECT_EQ(ToHex(client.link.slots[0].payload),
              "02 20 00 00 01 00 01 00 00 00 00 00 00 00 00 00 06 52 56 5f 52 45 51 00 00 02 00 01");

    ASSERT_TRUE(QuorlClient_CreateNetwork(&client, std::string(70, 'n'), 5, kDeviceUuid));
    EXPECT_EQ(relay.Await("VNW_REQ")->payload, Hex("40") + std::string(64, 'n') + Hex("01 00 05"));
    EXPECT_FALSE(wNetworkSubLayer_Listen(QuorlClient_CreateNetwork(nullptr, "home", 5, kDeviceUuid), kPort));
}

TEST_F(QuorlClientTest, RepeatsEachUnansweredStepEveryFiveSeconds)
{
    for (const char* method : {"RV_REQ", "VNW_REQ"}) {
        relay.ignored = {method};
        relay.heard.clear();
        relay.broken = true;
        ASSERT_TRUE(relay.Await(method, 10'000));
        RunFor(12'000);
        EXPECT_EQ(relay.Count(method), 2u);
        relay.ignored = {};
        ASSERT_TRUE(relay.AwaitPort(kPort));
    }
}

TEST_F(QuorlClientTest, ComesBackFromEveryFailureAndLosesNoMemory)
{
    const auto put = [&](const char* hex) { relay.wire.bToA.Put(FromHex(hex)); };
    const auto awaitConnect = [&](uint64_t fromMs, uint64_t toMs) {
        const int before = relay.wire.a.connects;
        const MonotonicMs start = g_TestClock.monotonic;
        EXPECT_TRUE(RunUntil([&] { return relay.wire.a.connects > before; }, toMs, 100));
        EXPECT_GE(g_TestClock.monotonic - start, fromMs);
    };
    const auto recover = [&] {
        relay.frozen = false;
        relay.wire.a.connectResult = kConnectReady;
        ASSERT_TRUE(relay.AwaitPort(kPort));
        EXPECT_EQ(relay.Request(kPort, "Echo", "back"), "back");
        relay.heard = std::vector<RelayPacket>();
        delivered = std::vector<std::string>();
    };
    const auto round = [&] {
        put("88 00"); // A close frame, and then a refused handshake.
        relay.frozen = true;
        awaitConnect(4'000, 6'000);
        relay.wire.bToA.Put(AsBytes("HTTP/1.1 403 Forbidden\r\n\r\n"));
        awaitConnect(4'000, 6'000);
        recover();

        relay.frozen = true; // Silence, and then a handshake without an answer.
        awaitConnect(22'000, 27'000);
        awaitConnect(20'000, 22'000);
        recover();

        relay.broken = true; // A cut with a full queue, and then a failing connect.
        relay.wire.a.connectResult = kConnectFailed;
        while (wNetworkChannel_Notify(*channel, "Update", "{}")) {
        }
        awaitConnect(4'000, 6'000);
        awaitConnect(4'000, 6'000);
        recover();

        put("82 7f 7f ff ff ff ff ff ff ff"); // A frame without an end, which swallows the relay's signs of life.
        RunFor(24'000, 100);
        recover();
    };
    round();
    const HeapWatch heap;
    for (int i = 0; i < 3; ++i)
        round();
    EXPECT_LT(heap.LiveBytes(), 128);
    EXPECT_TRUE(std::ranges::none_of(client.link.slots, [](auto& slot) { return slot.memory != nullptr; }));
}

TEST_F(QuorlClientTest, AShortSilenceKeepsTheRegistration)
{
    relay.frozen = true;
    ASSERT_TRUE(RunUntil([&] { return client.state == QuorlClient::State::Failing; }, 22'000));
    EXPECT_TRUE(wNetworkChannel_Notify(*channel, "Update", "kept"));
    relay.frozen = false;
    EXPECT_TRUE(relay.Await("Update"));
    RunFor(10'000);
    EXPECT_EQ(relay.wire.a.connects, 1);
}

TEST_F(QuorlClientTest, KeepsTheRelaysAddressAndTime)
{
    for (const char* payload : {"01 00 00 03 e8", "01 ff ff ff", "02 ff ff ff ff"}) {
        for (const char* method : {"IP", "NTC"})
            Tell({.protocol = QuorlProtocol::Information, .method = method, .payload = Hex(payload)});
    }
    RunFor(2'500);
    EXPECT_EQ(client.registration.publicAddress, 1000u);
    EXPECT_EQ(client.registration.relayTime, 1002u);
}

TEST_F(QuorlClientTest, AnswersDiscovery)
{
    ASSERT_TRUE(wNetworkSubLayer_Listen(network, 115));
    const auto discover = [&](QuorlProtocol protocol, Kind kind, uint8_t port) {
        relay.Send({.kind = kind, .protocol = protocol, .port = port, .method = "DISCOVER"});
        return relay.Await("DISCOVER", 0).value_or(RelayPacket{.payload = "none"}).payload;
    };
    using enum QuorlProtocol;
    EXPECT_EQ(discover(Network, Kind::GlobalRequest, 0), Hex("02 61 73 25") + kDeviceUuid + Hex("00"));
    EXPECT_EQ(discover(Network, Kind::Request, 0), "none");
    EXPECT_EQ(discover(ChannelControl, Kind::GlobalRequest, kPort), Hex("24") + kServiceUuid);
    EXPECT_EQ(discover(ChannelControl, Kind::Request, 115), Hex("24") + std::string(36, 0));
    EXPECT_EQ(discover(ChannelControl, Kind::ConfirmedRequest, kPort), "none");

    relay.Send({.kind = Kind::Message, .protocol = Network, .method = "ANNOUNCE", .payload = Hex("01 0c")});
    const RelayPacket answer = *relay.Await("DISCOVER");
    EXPECT_EQ(std::tuple(answer.kind, answer.protocol, answer.port, answer.destination),
              std::tuple(Kind::Message, ChannelControl, 12, RelayPacket::kPeer));
}

TEST_F(QuorlClientTest, DeliversByKindNameAndDevice)
{
    for (const char* name : {"ho", "homes"}) {
        wNetworkSubLayer* other = QuorlClient_CreateNetwork(&client, name, name[2] ? 9 : 8, kDeviceUuid);
        ASSERT_TRUE(wNetworkSubLayer_Listen(other, kPort, {}, Bind<OnPacket>(*this)));
    }
    relay.Settle();
    const struct {
        Kind kind;
        const char* name;
        uint16_t device;
        size_t reached;
    } cases[] = {
        {Kind::GlobalNotification, "away", 0, 3},
        {Kind::NetworkNotification, "home", 0, 2},
        {Kind::Message, "home", 9, 1},
        {Kind::Message, "home", 8, 0},
    };
    for (const auto& c : cases) {
        delivered.clear();
        Tell({.kind = c.kind, .port = kPort, .network = c.name, .destination = c.device});
        EXPECT_EQ(delivered.size(), c.reached) << c.name << c.device;
    }

    // Locally the names match the other way round.
    EXPECT_EQ(Ask(Kind::NetworkRequest, "local", 0, "Echo"), 0);
    EXPECT_EQ(delivered, std::vector<std::string>{"local"});
}

TEST_F(QuorlClientTest, ListensAgainWhenTheRelayAsksForANewRegistrationOrAfterAMove)
{
    relay.ports.clear();
    Tell({.kind = Kind::Control, .protocol = QuorlProtocol::Network, .method = "VNW_REQ"});
    EXPECT_TRUE(relay.ports.contains(kPort));

    int moves = 0;
    auto onMoved = [&](wNetworkSubLayer&, wNetworkSubLayer::Event, wNetworkSubLayer*) { return ++moves; };
    ASSERT_TRUE(EventHooks_Hook(network->hooks, Bind(onMoved)));
    relay.heard.clear();
    QuorlClient_MoveNetwork(*network, "away", 5);
    const RelayPacket listen = *relay.Await("LISTEN");
    EXPECT_EQ(std::tuple(listen.network, listen.source, moves), std::tuple("away", 5, 1));

    QuorlClient_DisposeNetwork(*network);
    relay.Settle();
    EXPECT_EQ(relay.Count("UNREGISTER"), 2u);
    EXPECT_FALSE(network || channel);
}

TEST_F(QuorlClientTest, SurvivesShortAndRandomPackets)
{
    const char* methods[] = {"IP",     "NTC",      "RV_RESP",  "CHA_RESP", "VNW_RESP", "VNW_INFO", "UNREGISTER",
                             "LISTEN", "UNLISTEN", "ANNOUNCE", "DISCOVER", "SEG",      "Echo"};
    std::minstd_rand random;
    const auto below = [&](size_t limit) { return static_cast<uint8_t>(random() % limit); };
    relay.ignored = {"SEG", "Echo"};
    ConsoleOf([&] {
        for (int i = 0; i < 4000; ++i) {
            std::string payload(below(9), 0);
            std::ranges::generate(payload, [&] { return below(3); });
            Tell({static_cast<Kind>(below(16)), static_cast<QuorlProtocol>(below(7)), below(2), below(3), kPort,
                  methods[below(std::size(methods))], payload, "", RelayPacket::kPeer, network->deviceId});

            std::vector<uint8_t> frame(2 + below(60));
            std::ranges::generate(frame, [&] { return below(2) ? below(3) : below(256); });
            frame[0] = 0x82;
            frame[1] = static_cast<uint8_t>(frame.size() - 2);
            relay.wire.bToA.Put(frame);
        }
    });
    Tell({.protocol = QuorlProtocol::Network, .method = "VNW_REQ", .destination = network->deviceId});
    EXPECT_EQ(relay.Request(kPort, "Echo", "alive"), "alive");
}

using QuorlGlobalTest = WorkerTest;

TEST_F(QuorlGlobalTest, GreetsTheRelayOverTcp)
{
    Owned<Socket> peer;
    auto onAccept = [&](Owned<Socket>& socket) { return peer = std::move(socket), 0; };
    TCPServer server;
    ASSERT_EQ(TCPServer_Initialize(server, true), 0);
    ASSERT_EQ(TCPServer_Listen(server, 80, Bind(onAccept)), 0);

    ASSERT_EQ(QuorlClient_InitializeGlobal(1, {.relayHostHeader = "relay:80"}), 0);
    EXPECT_EQ(QuorlClient_InitializeGlobal(1, {}), 1);
    std::array<uint8_t, 512> request{};
    EXPECT_TRUE(RunUntil([&] {
        TCPServer_Work(server, 0);
        return peer && Socket_Read(*peer, request) > 0;
    }));
    EXPECT_TRUE(Contains(AsText(request), "Host: relay:80\r\n"));
    QuorlClient_DisposeGlobal();
    EXPECT_EQ(LiveTasks(), 0);
}

TEST_F(QuorlGlobalTest, OffersNoHandshakeWhileItsConnectIsUnderWay)
{
    const UnansweredPort unanswered(80);
    ASSERT_EQ(QuorlClient_InitializeGlobal(1, {}), 0);
    const SocketCallCounter calls;
    RunFor(4'000);
    EXPECT_EQ(calls.Sends(), 0);
    QuorlClient_DisposeGlobal();
}

TEST_F(QuorlGlobalTest, RegistersAfterAnAbsenceThatHasFilledEverySlotWithRequests)
{
    ScriptedRelay relay;
    ASSERT_EQ(QuorlClient_InitializeGlobal(1, {}), 0);
    ASSERT_TRUE(wNetworkSubLayer_Listen(QuorlClient_CreateNetwork(g_QuorlClient.get(), "home", 1, ""), 115));
    ConsoleOf([] { RunFor(700'000, 1'000); });
    ASSERT_TRUE(std::ranges::all_of(g_QuorlClient->link.slots, &wLinkMessage::queued));

    relay.Attach(*g_QuorlClient);
    EXPECT_TRUE(relay.AwaitPort(115));
    QuorlClient_DisposeGlobal();
}

TEST_F(QuorlGlobalTest, LeavesNothingBehindWithoutMemory)
{
    FailEachAllocation([](const FailingAllocation& failure) {
        const int result = QuorlClient_InitializeGlobal(1, {});
        const wNetworkChannel* channel =
            wNetworkSubLayer_Listen(QuorlClient_CreateNetwork(g_QuorlClient.get(), "home", 1, ""), 115);
        EXPECT_EQ(result == 0, g_QuorlClient != nullptr);
        EXPECT_EQ(channel == nullptr, failure.Happened());
        QuorlClient_DisposeGlobal();
        EXPECT_EQ(LiveTasks(), 0);
    });
}

} // namespace
