#include "network/TCPClient.h"
#include "support/CloudTest.h"
#include "support/Heap.h"
#include "support/SocketCalls.h"
#include "support/network/TestServers.h"
#include "wcom/wComLink.h"

#include <netinet/tcp.h>

namespace {

struct Cloud : CloudTest {
    Tool central{UuidValue("c513baf4-063a-4786-b5d7-63859641fc44"), UuidValue("e783dbb2-759a-4c5d-8226-250fbb24cd88"),
                 UuidValue(kDeviceID)};

    size_t Count(std::string_view method) const { return central.HeardOf(method).size(); }
};

TEST_F(Cloud, BeatsAfterTenSecondsAndThenEveryMinute)
{
    RunFor(9'900, 100);
    EXPECT_EQ(Count("Heartbeat"), 0U);
    RunFor(500);
    ASSERT_EQ(Count("Heartbeat"), 1U);
    EXPECT_EQ(ToHex(central.heard[0].body), "01 00");
    EXPECT_EQ(central.heard[0].type, ComMessage_Type::Request);
    EXPECT_TRUE(central.heard[0].channelA.IsString("Central"));

    RunFor(59'400, 100);
    EXPECT_EQ(Count("Heartbeat"), 1U);
    RunFor(700);
    EXPECT_EQ(Count("Heartbeat"), 2U);
}

TEST_F(Cloud, UploadsTheCentralDataOnlyWhenAsked)
{
    g_CloudClient->centralData = ParseJson(R"({"b":1,"a":""})");
    ASSERT_EQ(CloudClient_CentralData_Updated(*g_CloudClient), 0);
    const std::string text = R"({"b": 1, "a": ""})";

    const struct {
        const char* reply;
        size_t uploads;
    } cases[] = {
        {"01 00 00", 0}, {"02 00 01", 0}, {"01 01", 0}, {"01 00 02", 0}, {"01 7f 01", 1},
    };
    for (const auto& c : cases) {
        central.heard.clear();
        central.answer = [&](const HeardMessage&) { return FromHex(c.reply); };
        RunFor(60'000, 100);
        ASSERT_EQ(Count("Heartbeat"), 1U);
        ASSERT_EQ(Count("Data"), c.uploads) << c.reply;
    }
    EXPECT_EQ(ToHex(central.heard[0].body), "01 01 " + ToHex(MD5_Hash(AsBytes(text))));
    EXPECT_EQ(AsText(central.heard[1].body), '\1' + text + '\0');
    EXPECT_EQ(central.heard[1].type, ComMessage_Type::Confirmed);
}

TEST_F(Cloud, RemovingANetworkEndsItsSessionsAndItsDevice)
{
    const ComValue id = ComValue::UI8(7);
    Weak<CloudClientNetwork> network;
    Weak<CloudClientSession> session;
    ASSERT_EQ(CloudClient_NewNetwork(nullptr, id, network), 0);
    ASSERT_EQ(CloudClientNetwork_OpenSession(*network, ComValue::String("A"), {}, {}, session), 0);
    const Weak<wComSession> wrapped = session->session;
    const Weak<wComDevice> device = network->device;
    EXPECT_EQ(CloudClient_GetNetwork(nullptr, id, nullptr), 0);

    CloudClient_RemoveNetwork(nullptr, network);
    Rotate();
    EXPECT_FALSE(network || session || wrapped || device);
    EXPECT_EQ(CloudClient_GetNetwork(nullptr, id, nullptr), 1);
    EXPECT_EQ(CloudClientNetwork_InitializeGlobal(id), 1);
}

/// The cloud's own connection, towards a port of loopback where a test may listen.
struct CloudLink : CloudTest {
    static constexpr uint64_t kDeadPeerMs = 6'000; ///< The beat of the attempts.

    /// Neither read nor written: the socket has gone with the connection.
    static bool Closed() { return !g_CloudClient->link->up && !g_CloudClient->tcp->socket; }

    /// Lets the clock run to just before the next attempt, `since` the last, and checks that none came early.
    static void WaitForTheNextAttempt(MonotonicMs since, const std::function<size_t()>& attempts)
    {
        const size_t before = attempts();
        RunFor(since + kDeadPeerMs - 100 - g_TestClock.monotonic);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(attempts(), before) << "too early";
        EXPECT_TRUE(RunUntil([&] { return attempts() == before + 1; }, 200));
    }
};

TEST_F(CloudLink, LetsARefusedConnectionGoAtOnceAndTriesAgainEverySixSeconds)
{
    const TCPAttemptCounter counter(kCloudPort);
    const auto attempts = [&] { return static_cast<size_t>(counter.attempts); };
    ASSERT_TRUE(RunUntil([&] { return attempts() == 1; }, 100));

    for (int attempt = 1; attempt <= 3; ++attempt) {
        const MonotonicMs started = g_TestClock.monotonic;
        EXPECT_TRUE(RunUntil(Closed, 100)) << "attempt " << attempt;
        WaitForTheNextAttempt(started, attempts);
    }
}

TEST_F(CloudLink, LetsAConnectionGoAsSoonAsThePeerClosesOrBreaksIt)
{
    TCPTestServer server(kCloudPort);
    const auto attempts = [&] { return server.connections.size(); };
    ASSERT_TRUE(RunUntil([&] { return attempts() == 1; }, 100));

    const struct {
        const char* end;
        void (TestConnection::*act)();
    } cases[] = {{"closed", &TestConnection::Close}, {"reset", &TestConnection::Reset}};
    for (const auto& c : cases) {
        const MonotonicMs connected = g_TestClock.monotonic;
        RunFor(2'000);
        TestConnection& connection = server.connections.back();
        EXPECT_NE(connection.received, "") << "polls";
        ASSERT_FALSE(Closed()) << "an idle connection stays";

        (connection.*c.act)();
        EXPECT_TRUE(RunUntil(Closed, 100)) << c.end;
        WaitForTheNextAttempt(connected, attempts);
    }
}

TEST_F(CloudLink, ReadsAllThatThePeerSentBeforeItClosedThoughAWriteFailsFirst)
{
    TCPTestServer server(kCloudPort);
    ASSERT_TRUE(RunUntil([&] { return server.connections.size() == 1; }, 100));

    // The test is the layer above: it has a message whenever it is asked, and counts the frames.
    int frames = 0;
    auto next = [](ComMessage& out, MonotonicMs) { return Buffer_AddUInt8(out.body, 1) == 0 ? 1 : 0; };
    auto received = [&](ComMessage& message, MonotonicMs) {
        frames += message.body.m_DataSize == kComMaxPayload;
        return 1;
    };
    g_CloudClient->link->m_FuncOut = {Bind(next), Bind(received)};

    // Frames that take several reads, behind which the peer closes: writes fail while most are still to be read.
    wComLinkFrame frame;
    std::ranges::fill(frame.PayloadRoom(), 0x5A);
    frame.length = kComMaxPayload;
    wComLink_PrepareBuffer(frame, wComLinkFrame::Kind::Data);
    constexpr int kFrames = 8;
    for (int i = 0; i < kFrames; ++i)
        server.connections[0].Send(AsText(frame.Unwritten()));
    server.connections[0].Close();

    EXPECT_TRUE(RunUntil(Closed, 100));
    EXPECT_EQ(frames, kFrames);
}

TEST_F(CloudLink, AnswersAPeerThatHasClosedOnlyItsSendingSide)
{
    TCPTestServer server(kCloudPort);
    ASSERT_TRUE(RunUntil([&] { return server.connections.size() == 1; }, 100));

    // The test is the layer above: it answers each message with one of its own.
    std::deque<std::string> answers;
    auto next = [&](ComMessage& out, MonotonicMs) {
        if (answers.empty())
            return 0;
        const bool written = Buffer_AddBuffer(out.body, AsBytes(answers.front())) == 0;
        answers.pop_front();
        return written ? 1 : 0;
    };
    auto received = [&](ComMessage& message, MonotonicMs) {
        answers.push_back("answer to " + std::string(AsText(message.body.Unread())));
        return 1;
    };
    g_CloudClient->link->m_FuncOut = {Bind(next), Bind(received)};

    // The peer's acknowledgements, which let the next small frame go, would wait on the real clock.
    const int on = 1;
    setsockopt(g_CloudClient->tcp->socket->fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    constexpr int kRequests = 20;
    TestConnection& peer = server.connections[0];
    for (int i = 0; i < kRequests; ++i) {
        wComLinkFrame frame;
        const std::string request = "request " + std::to_string(i);
        std::ranges::copy(request, frame.PayloadRoom().begin());
        frame.length = static_cast<uint16_t>(request.size());
        wComLink_PrepareBuffer(frame, wComLinkFrame::Kind::Data);
        peer.Send(AsText(frame.Unwritten()));
    }
    peer.Finish();
    const MonotonicMs finished = g_TestClock.monotonic;
    RunFor(1'000);
    EXPECT_EQ(Occurrences(peer.received, "answer to request"), kRequests);
    EXPECT_TRUE(Contains(peer.received, "answer to request 19"));

    // Nothing comes from it any more, and the six seconds end the connection.
    RunFor(finished + kDeadPeerMs - 200 - g_TestClock.monotonic);
    EXPECT_EQ(server.connections.size(), 1u);
    EXPECT_TRUE(RunUntil([&] { return server.connections.size() == 2; }, 400));
}

TEST_F(CloudLink, WritesNothingWhileItsConnectIsUnderWay)
{
    const UnansweredPort unanswered(kCloudPort);
    const auto localPort = [] {
        SocketAddress address;
        socklen_t size = sizeof address;
        getsockname(g_CloudClient->tcp->socket->fd.Get(), address.Raw(), &size);
        return address.Port();
    };
    const SocketCallCounter calls;
    RunFor(kDeadPeerMs - 100);
    EXPECT_TRUE(g_CloudClient->link->up);
    EXPECT_EQ(calls.Sends(), 0);

    const uint16_t first = localPort();
    RunFor(200);
    EXPECT_NE(localPort(), first) << "a new connect at the deadline";
}

using CloudStart = WorkerTest;

TEST_F(CloudStart, AFailedStartLeavesTheRouterAsItWas)
{
    EXPECT_EQ(CloudClientNetwork_InitializeGlobal({}), -1);
    FailEachAllocation([](const FailingAllocation&) {
        if (wBusHandler_Initialize() == 0 && wBusHandler_GetMainBus()) {
            const int result = CloudClient_InitializeGlobal("localhost", kCloudPort, UuidValue(CloudTest::kDeviceID));
            EXPECT_EQ(wBusHandler_GetMainBus()->interfaces.m_Count, result == 0 ? 2 : 1);
            RunFor(11'000, 1'000);
        }
        CloudClient_DisposeGlobal();
        wBusHandler_Dispose();
        EXPECT_EQ(LiveTasks(), 0);
    });
}

} // namespace
