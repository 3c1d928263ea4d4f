#include "Libs/MD5.h"
#include "RelayTest.h"
#include "network/relay/wNetworkSegmentation.h"

namespace {

using enum ChannelPacketStatus;
using Statuses = std::vector<ChannelPacketStatus>;
using Texts = std::vector<std::string>;
using ChannelTest = RelayTest;

TEST_F(ChannelTest, MatchesRepliesToRequests)
{
    const struct {
        Kind request, reply;
        Statuses expected;
        size_t leftOver;
    } cases[] = {
        {Kind::ConfirmedRequest, Kind::Confirmation, {Started, Written, Confirmed}, 2},
        {Kind::Request, Kind::Reply, {Started, Written, Replied}, 2},
        {Kind::GlobalRequest, Kind::GlobalReply, {Started, Written, Replied, Replied}, 1},
        {Kind::Message, Kind::Reply, {Started, Written}, 3},
    };
    repliesWanted = 2;
    for (const auto& c : cases) {
        delivered.clear();
        ASSERT_EQ(Ask(c.request), 0);
        const RelayPacket request = *relay.Await("Ask");
        for (int i = 0; i < 3; ++i)
            relay.Answer(request, c.reply, "answer");
        RunFor(7'000);
        EXPECT_EQ(statuses, c.expected);
        EXPECT_EQ(delivered.size(), c.leftOver);
    }
}

TEST_F(ChannelTest, ConfirmsOnlyAConfirmedRequestByItself)
{
    EXPECT_EQ(relay.Request(kPort, "Unknown", "x", Kind::ConfirmedRequest), "");
    EXPECT_EQ(relay.Request(kPort, "Unknown", "x", Kind::NetworkRequest), std::nullopt);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(ChannelTest, PacketsLeaveInTheOrderInWhichTheyWereSent)
{
    // Of two values of one point, the peers must be left with the later.
    ASSERT_TRUE(wNetworkChannel_Notify(*channel, "Update", "1"));
    ASSERT_TRUE(RunUntil([&] { return !client.link.slots[0].queued; }));
    for (const char* value : {"2", "3", "4"})
        ASSERT_TRUE(wNetworkChannel_Notify(*channel, "Update", value));
    std::string values;
    while (const std::optional<RelayPacket> update = relay.Await("Update", 0))
        values += update->payload;
    EXPECT_EQ(values, "1234");

    // A peer takes the first confirmation, so the service's must not fall behind the empty one.
    const std::string question(100, '?');
    for (uint16_t id = 1; id <= 3; ++id)
        relay.Send({.kind = Kind::ConfirmedRequest, .id = id, .port = kPort, .method = "Echo", .payload = question});
    for (uint16_t id = 1; id <= 3; ++id) {
        for (const std::string& expected : {question, std::string()}) {
            const RelayPacket reply = relay.Await("Echo", 0).value();
            EXPECT_EQ(std::pair(reply.id, reply.payload), std::pair(id, expected));
        }
    }
}

TEST_F(ChannelTest, APacketThatOutlivesItsRecordReportsToNobody)
{
    relay.wire.aToB.maxWrite = 0;
    ASSERT_EQ(Ask(Kind::Request), 0);
    RunFor(5'000);
    EXPECT_EQ(statuses, Statuses{Started});
    RunFor(1'000);
    EXPECT_EQ(statuses, (Statuses{Started, TimedOut}));

    ASSERT_EQ(Ask(Kind::Request), 0);
    wNetworkChannel_ClearUtilizer(*channel);
    ASSERT_EQ(Ask(Kind::Request), 0);
    wNetworkLayer_DisposeNetwork(*network);
    relay.wire.aToB.maxWrite = SIZE_MAX;
    relay.Settle();
    EXPECT_EQ(relay.Count("Ask"), 3u);
    EXPECT_EQ(statuses, Statuses{Failed});
}

TEST_F(ChannelTest, AServiceThatHasStoppedHearsNothing)
{
    ASSERT_EQ(Ask(Kind::Request, Pattern(20'000)), 0);
    wNetworkChannel_ClearUtilizer(*channel);
    EXPECT_EQ(relay.Request(kPort, "Echo", "x"), std::nullopt);
    EXPECT_EQ(statuses, Statuses{});
}

TEST_F(ChannelTest, ACallbackMayFreeItsOwnNetwork)
{
    auto onPacket = [&](wNetworkChannel&, const QuorlPacket&) { wNetworkLayer_DisposeNetwork(*network); };
    wNetworkChannel_SetUtilizer(*channel, kServiceUuid, Bind(onPacket));
    EXPECT_EQ(relay.Request(kPort, "Stop", Pattern(20'000), Kind::ConfirmedRequest), std::nullopt);
    EXPECT_FALSE(channel);
}

TEST_F(ChannelTest, IsFreedOnlyByAnUnlistenOfItsOwnEvenAcrossAReconnection)
{
    Tell({.protocol = QuorlProtocol::ChannelControl, .port = kPort, .method = "UNLISTEN", .payload = Hex("00")});
    RunFor(1'100);
    EXPECT_EQ(relay.Count("LISTEN"), 2u);

    relay.broken = true;
    wNetworkChannel_Unlisten(*channel);
    EXPECT_TRUE(RunUntil([&] { return !channel; }));
    EXPECT_FALSE(relay.ports.contains(kPort));
}

TEST_F(ChannelTest, SendingWhileUnregisteredEndsInATimeOut)
{
    wNetworkSubLayer_Disconnected(*network);
    EXPECT_EQ(Ask(Kind::Request), 1);
    RunFor(6'000);
    EXPECT_EQ(statuses, Statuses{TimedOut});
    EXPECT_EQ(relay.Count("Ask"), 0u);
}

TEST_F(ChannelTest, ABigPacketWaitsOutAReconnectionButNotAnOutage)
{
    for (const auto& [outageMs, expected] :
         {std::pair{55'000, Statuses{Progress, Progress, Written}}, {65'000, Statuses{TimedOut}}}) {
        wNetworkSubLayer_Disconnected(*network);
        ASSERT_EQ(Ask(Kind::Message, Pattern(10'000)), 0);
        RunFor(outageMs, 1'000);
        wNetworkSubLayer_Connected(*network);
        relay.Settle();
        RunFor(100);
        EXPECT_EQ(statuses, expected);
        EXPECT_EQ(channel->segmentation->transfers.m_Count, 0);
    }
}

TEST_F(ChannelTest, TwoNetworksOfOneClientAnswerEachOtherAtOnce)
{
    wNetworkSubLayer* twin = QuorlClient_CreateNetwork(&client, "home", 8, kDeviceUuid);
    ASSERT_TRUE(wNetworkSubLayer_Listen(twin, kPort, {}, Bind<OnPacket>(*this)));
    relay.Settle();
    relay.ignored = {"SEG", "Echo"};
    for (const size_t size : {3, 20'000}) {
        ASSERT_EQ(Ask(Kind::Request, Pattern(size), 8, "Echo"), 0);
        relay.Settle();
        EXPECT_TRUE(replies == Texts{Pattern(size)}) << size;
    }
}

TEST_F(ChannelTest, Moves100KiBEachWayPlainAndEncrypted)
{
    const std::string big = Pattern(100 * 1024);
    for (const bool encrypted : {false, true}) {
        if (encrypted) {
            ASSERT_EQ(wNetworkChannel_SetupEncryption(*channel, QuorlCipher::Aes128, AsBytes("secret")), 0);
            EXPECT_EQ(relay.Request(kPort, "Echo", "plain"), std::nullopt);
            relay.key = FromHex("5ebe2294ecd0e0f08eab7690d2a6ee69");
        }
        for (const size_t size : {size_t{0}, size_t{16}, size_t{9222}, size_t{9223}, big.size()})
            EXPECT_TRUE(relay.Request(kPort, "Echo", big.substr(0, size)) == big.substr(0, size)) << size;

        for (const std::string& answer : {std::string("short"), big}) {
            ASSERT_EQ(Ask(Kind::Request, big), 0);
            const RelayPacket request = *relay.Await("Ask");
            EXPECT_TRUE(request.payload == big);
            relay.Answer(request, Kind::Reply, answer);
            relay.Settle();
            Statuses expected(12, Progress);
            expected.insert(expected.end(), {Written, Replied});
            EXPECT_EQ(statuses, expected);
            EXPECT_TRUE(replies == Texts{answer});
        }
        EXPECT_EQ(channel->segmentation->transfers.m_Count, 0);
    }
}

TEST_F(ChannelTest, SegmentsFrom9223BytesOn)
{
    ASSERT_EQ(Ask(Kind::Message, Pattern(9222)), 0);
    EXPECT_TRUE(relay.Await("Ask"));
    EXPECT_EQ(relay.Count("SEG"), 0u);

    relay.heard.clear();
    ASSERT_EQ(Ask(Kind::Message, Pattern(9223)), 0);
    relay.Settle();
    const auto head = [&](size_t i) {
        const RelayPacket& packet = relay.heard.at(i);
        return std::tuple(packet.kind, packet.segmentCount, ToHex(AsBytes(packet.payload).first(6)));
    };
    EXPECT_EQ(head(0), std::tuple(Kind::TransferRequest, 0, "02 00 00 24 07 01"));
    EXPECT_EQ(head(1), std::tuple(Kind::Segment, 2, "00 00 00 00 24 00"));
    EXPECT_EQ(head(2), std::tuple(Kind::Message, 1, "00 00 24 00 00 07"));
}

TEST_F(ChannelTest, AFailedTransferReportsOnceWithItsReason)
{
    constexpr Kind kAccept = Kind::TransferReply;
    constexpr Kind kAck = Kind::SegmentAck;
    const struct {
        std::vector<std::pair<Kind, const char*>> answers;
        Statuses expected;
        int reason;
        size_t segments;
    } cases[] = {
        {{}, {Refused}, 2, 0},
        {{{kAccept, "01"}, {kAck, "01 00 24 00"}}, {Refused}, 2, 0},
        {{{kAccept, "01 0d"}}, {Refused}, 13, 0},
        {{{kAccept, "02 00"}}, {Refused}, 1, 0},
        {{{kAccept, "01 00"}, {kAck, "01 02"}}, {Refused}, 2, 1},
        {{{kAccept, "01 00"}, {kAccept, "01 00"}, {kAck, "01 00 27 10"}, {kAck, "01 00"}}, {TimedOut}, 2, 3},
        {{{kAccept, "01 00"}, {kAck, "01 00 24 00"}, {kAck, "01 00 24 00"}}, {Progress, TimedOut}, 2, 4},
        {{{kAccept, "01 00"}, {kAck, "01 00 24 00"}, {kAck, "01 00 03 10"}},
         {Progress, Progress, Written, TimedOut},
         3,
         2},
    };
    relay.ignored = {"SEG", "Ask"};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        relay.heard.clear();
        ASSERT_EQ(Ask(Kind::Request, Pattern(10'000)), 0);
        const RelayPacket request = *relay.Await("SEG");
        for (const auto& [kind, hex] : c.answers) {
            relay.Answer(request, kind, Hex(hex));
            relay.Settle();
        }
        RunFor(32'000, 100);
        EXPECT_EQ(statuses, c.expected);
        EXPECT_EQ(std::pair(reason, relay.Count("Ask")), std::pair(c.reason, c.segments));
        EXPECT_EQ(channel->segmentation->transfers.m_Count, 0);
    }
}

TEST_F(ChannelTest, TakesOnlySegmentsThatFillThePayloadWithoutAGap)
{
    const auto exchange = [&](Kind kind, uint16_t count, const char* hex) {
        relay.Send({.kind = kind, .segmentCount = count, .port = kPort, .method = "Put", .payload = Hex(hex)});
        return ToHex(AsBytes(relay.Await("SEG", 0).value_or(RelayPacket{}).payload));
    };
    EXPECT_EQ(exchange(Kind::TransferRequest, 0, "01 00000004 01"), "01 0b");
    EXPECT_EQ(exchange(Kind::TransferRequest, 0, "02 00000000 01"), "01 0c");
    EXPECT_EQ(exchange(Kind::TransferRequest, 0, "02 fffffff0 01"), "01 0d");
    EXPECT_EQ(exchange(Kind::TransferRequest, 0, "02 00000004"), "");

    const struct {
        const char* last;
        const char* answer;
        bool whole;
    } cases[] = {
        {"00000002 0002 6364", "01 00 00 02", true},
        {"00000002 0003 636465", "01 02", false}, // past the total
        {"ffffffff 0002 6364", "01 02", false},   // wraps in 32 bits
        {"00000002 0002 63", "01 02", false},     // longer than the packet
        {"00000003 0001 64", "01 02", false},     // leaves a gap
        {"00000002 0001 63", "01 02", false},     // ends early
        {"00000002 00", "", false},
    };
    for (const auto& c : cases) {
        delivered.clear();
        EXPECT_EQ(exchange(Kind::TransferRequest, 0, "02 00000004 01"), "01 00");
        for (int repeat = 0; repeat < 2; ++repeat)
            EXPECT_EQ(exchange(Kind::Segment, 2, "00000000 0002 6162"), "01 00 00 02");
        EXPECT_EQ(exchange(Kind::Message, 1, c.last), c.answer) << c.last;
        EXPECT_EQ(delivered == Texts{"abcd"}, c.whole) << c.last;
    }
    RunFor(10'100);
    EXPECT_EQ(channel->segmentation->transfers.m_Count, 0);
}

} // namespace
