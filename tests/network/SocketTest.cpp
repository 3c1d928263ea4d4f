/*
 * Tests the TCP, TLS and UDP ends over loopback sockets. The stream tests repeat Connect, Write
 * and Read, or turn the worker with Rotate and RunFor, until the other side has accepted or
 * answered. Read and Write give 0 for "not yet" and a negative number for failure, and
 * kConnectReady does not promise that the peer has answered. The UDP tests hang callbacks on a
 * transceiver and watch which frames reach them.
 */
#include "Libs/Format.h"
#include "network/TCPClient.h"
#include "network/TCPServer.h"
#include "network/TLSClient.h"
#include "network/UDPTransceiver.h"
#include "support/Disk.h"
#include "support/SocketCalls.h"
#include "support/WorkerTest.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

#include <fcntl.h>
#include <sched.h>

#include <chrono>
#include <set>

namespace {

using Stream = WorkerTest;

/// What has come, or "error".
std::string ReadText(const ClientInterface& client)
{
    std::array<uint8_t, 64> buffer;
    // 0 gives an empty text, whether nothing has come yet or the peer has closed; a call takes at
    // most 64 bytes.
    const int count = client.Read(buffer);
    return count < 0 ? "error" : std::string(AsText(Bytes(buffer).first(count)));
}

TEST_F(Stream, TCPClientWaitsForTheNameThenKeepsOneSocketUntilDisconnected)
{
    DNSTestServer dns;
    dns.hosts["peer.test"] = INADDR_LOOPBACK;
    TCPTestServer server;
    Owned<TCPClient> tcp;
    ASSERT_EQ(TCPClient_InitializePtr("peer.test", server.Port(), tcp), 0);
    const ClientInterface client = TCPClient_Interface(tcp);

    // The name is looked up while the worker runs, so the first call can only report pending, and
    // a write has no connection to go to.
    EXPECT_EQ(client.Connect(0), kConnectPending);
    EXPECT_EQ(client.Write(AsBytes("early")), -1);
    ASSERT_TRUE(RunUntil([&] { return client.Connect(0) == kConnectReady; }));
    EXPECT_EQ(client.Connect(0), kConnectReady);
    EXPECT_EQ(ReadText(client), "");
    EXPECT_EQ(client.Write(AsBytes("ping")), 4);
    Rotate();
    ASSERT_EQ(server.connections.size(), 1u);
    EXPECT_EQ(server.connections[0].received, "ping");
    server.connections[0].Send("pong");
    Rotate();
    EXPECT_EQ(ReadText(client), "pong");

    EXPECT_EQ(client.Disconnect(), 1);
    // Ready at once, as the name is already known; this opens the second connection counted below.
    EXPECT_EQ(client.Connect(0), kConnectReady);
    client.DisposePtr();
    EXPECT_FALSE(tcp);
    Rotate();
    ASSERT_EQ(server.connections.size(), 2u);
    EXPECT_TRUE(server.connections[0].peerClosed && server.connections[1].peerClosed);
}

TEST_F(Stream, AnAbsentOrDepartedPeerShowsAsAnErrorAndRaisesNoSignal)
{
    TCPTestServer server;
    TCPClient refused, deserted, nameless;
    ASSERT_EQ(TCPClient_Initialize(refused, "127.0.0.1", 9), 0);
    ASSERT_EQ(TCPClient_Initialize(deserted, "localhost", server.Port()), 0);
    ASSERT_EQ(TCPClient_Initialize(nameless, "no.resolver", 80), 0);
    EXPECT_EQ(TCPClient_Connect(nameless, 0), kConnectFailed);

    // Ready although the port will refuse: the refusal arrives later, with a read.
    EXPECT_EQ(TCPClient_Connect(refused, 0), kConnectReady);
    EXPECT_TRUE(RunUntil([&] { return ReadText(TCPClient_Interface(refused)) == "error"; }));
    EXPECT_TRUE(TCPClient_HasEnded(refused));

    EXPECT_EQ(TCPClient_Connect(deserted, 0), kConnectReady);
    Rotate();
    EXPECT_EQ(ReadText(TCPClient_Interface(deserted)), "");
    EXPECT_FALSE(TCPClient_HasEnded(deserted) || TCPClient_PeerHasFinished(deserted)) << "only idle";
    server.connections.at(0).Close();
    Rotate();
    EXPECT_EQ(ReadText(TCPClient_Interface(deserted)), "");
    EXPECT_TRUE(TCPClient_PeerHasFinished(deserted)) << "closed";
    EXPECT_FALSE(TCPClient_HasEnded(deserted)) << "it might have closed only its own side";
    EXPECT_GT(TCPClient_Write(deserted, AsBytes("x")), 0) << "the reset comes back to this";
    // By now the reset has arrived. Writing to such a socket can raise SIGPIPE on Linux, whose
    // default action ends the process, so the client has to turn this into a plain -1.
    EXPECT_EQ(TCPClient_Write(deserted, AsBytes("x")), -1);
    EXPECT_EQ(deserted.socket->state, Socket::State::Error);
    EXPECT_TRUE(TCPClient_HasEnded(deserted));
}

TEST_F(Stream, WritesNothingBeforeTheConnectHasCompleted)
{
    constexpr uint16_t kPort = 4444;
    const UnansweredPort unanswered(kPort);
    WriteFile("ca.pem", TestAuthority().root.pem);
    Owned<TCPClient> tcp;
    Owned<TLSClient> tls;
    ASSERT_EQ(TCPClient_InitializePtr("localhost", kPort, tcp), 0);
    ASSERT_EQ(TLSClient_InitializePtr("localhost", kPort, tls), 0);
    TLSClient_SetCABundle(*tls, "ca.pem");

    // As their users do, on every pass: the TLS client's handshake writes first.
    for (const ClientInterface& client : {TCPClient_Interface(tcp), TLSClient_Interface(tls)}) {
        ASSERT_EQ(client.Connect(0), kConnectReady);
        const SocketCallCounter calls;
        for (int pass = 0; pass < 100; ++pass) {
            // 0 asks the caller to try again; for TLS it also covers the handshake, which has to
            // send before any data can go.
            EXPECT_EQ(client.Write(AsBytes("early")), 0);
            RunFor(kRotationMs);
        }
        EXPECT_EQ(calls.Sends(), 0);
    }

    TCPClient refused;
    ASSERT_EQ(TCPClient_Initialize(refused, "127.0.0.1", 9), 0);
    ASSERT_EQ(TCPClient_Connect(refused, 0), kConnectReady);
    // The wait must not last for ever: once the refusal is known, the same call turns from 0 to
    // -1.
    EXPECT_TRUE(RunUntil([&] { return TCPClient_Write(refused, AsBytes("x")) == -1; }));
    EXPECT_TRUE(TCPClient_HasEnded(refused));
}

TEST_F(Stream, TCPServerHandsOverOrClosesOneConnectionAtATime)
{
    Owned<Socket> kept;
    // Answers 0 when it has moved the socket out and 1 when it does not want it, upon which the
    // server closes the connection.
    auto keepFirst = [&](Owned<Socket>& socket) {
        if (kept)
            return 1;
        kept = std::move(socket);
        return 0;
    };
    TCPServer server, rival;
    ASSERT_EQ(TCPServer_Initialize(server, true), 0);
    ASSERT_EQ(TCPServer_Listen(server, 8181, Bind(keepFirst)), 0);
    ASSERT_EQ(TCPServer_Initialize(rival, true), 0);
    EXPECT_EQ(TCPServer_Listen(rival, 8181, {}), -1);
    EXPECT_FALSE(rival.fd);

    // Both connect before the server has worked, because the kernel completes connections to a
    // listening port by itself.
    Socket first, second;
    ASSERT_EQ(Socket_Initialize(first, SOCK_STREAM, 0, INADDR_LOOPBACK, 8181), 0);
    ASSERT_EQ(Socket_Initialize(second, SOCK_STREAM, 0, INADDR_LOOPBACK, 8181), 0);
    const size_t descriptors = CountOpenDescriptors();
    // Each call to Work takes one connection: the first goes to keepFirst, the second waits for
    // the next call.
    TCPServer_Work(server, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->peer.Address(), INADDR_LOOPBACK);
    ASSERT_TRUE(fcntl(kept->fd.Get(), F_GETFL) & O_NONBLOCK);

    char byte;
    EXPECT_EQ(recv(second.fd.Get(), &byte, 1, 0), -1) << "still waiting";
    TCPServer_Work(server, 0);
    EXPECT_EQ(recv(second.fd.Get(), &byte, 1, 0), 0) << "closed";
    // The one more is the kept socket; the unwanted one has been closed again.
    EXPECT_EQ(CountOpenDescriptors(), descriptors + 1);
}

TEST_F(Stream, TLSPassesOnlyTheRightNameFromAKnownAuthority)
{
    const TestAuthority trusted, unknown;
    WriteFile("ca.pem", trusted.root.pem);
    // The client knows just the trusted root. 4 is the length of "ping"; a wrong name and an
    // unknown authority both give mbedTLS's verification error.
    const struct {
        TestCertificate certificate;
        int result;
    } cases[] = {
        {trusted.Issue("localhost"), 4},
        {trusted.Issue("elsewhere"), MBEDTLS_ERR_X509_CERT_VERIFY_FAILED},
        {unknown.Issue("localhost"), MBEDTLS_ERR_X509_CERT_VERIFY_FAILED},
    };
    for (const auto& c : cases) {
        TCPTestServer server(0, &c.certificate);
        Owned<TLSClient> tls;
        ASSERT_EQ(TLSClient_InitializePtr("localhost", server.Port(), tls), 0);
        TLSClient_SetCABundle(*tls, "ca.pem");
        const ClientInterface client = TLSClient_Interface(tls);
        ASSERT_EQ(client.Connect(0), kConnectReady);
        EXPECT_EQ(ReadText(client), "") << "the handshake is under way";

        int result = 0;
        // Write drives the handshake and gives 0 until it has succeeded or failed.
        ASSERT_TRUE(RunUntil([&] { return (result = client.Write(AsBytes("ping"))) != 0; }));
        EXPECT_EQ(result, c.result);
        Rotate(3);
        EXPECT_EQ(server.connections.at(0).received, result > 0 ? "ping" : "");
        if (result > 0) {
            server.connections[0].Send("pong");
            EXPECT_TRUE(RunUntil([&] { return ReadText(client) == "pong"; }));
        } else {
            // The error stays: a further write repeats its code, and Connect does not start again.
            EXPECT_EQ(tls->state, TLSClient::State::Error);
            EXPECT_EQ(client.Write(AsBytes("ping")), result);
            EXPECT_EQ(client.Connect(0), kConnectFailed);
        }
    }
}

TEST_F(Stream, TLSTalksToAnOpenSSLServerThatSignsWithRsaPss)
{
    // The certificate is self-signed, so ca.pem is both the server's certificate and the client's
    // bundle.
    ASSERT_EQ(std::system("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -keyout key.pem -out ca.pem "
                          "2>/dev/null"),
              0);
    // The first option holds the server to TLS 1.2, the second lets it agree on something newer.
    for (const char* versions : {"-tls1_2", "-min_protocol TLSv1.2"}) {
        // It serves one connection, and sends each line back reversed.
        const std::string command = Format(
            "timeout 30 openssl s_server %s -accept 4433 -naccept 1 -rev -cert ca.pem -key key.pem 2>&1", versions);
        // pclose waits for the child to exit. The client below is declared later and so destroyed
        // first, which ends the server's one connection before that wait; timeout bounds it in any
        // case.
        const std::unique_ptr<FILE, int (*)(FILE*)> server(popen(command.c_str(), "r"), pclose);
        std::array<char, 256> line{};
        // Connecting before the server prints ACCEPT could find the port closed. The buffer is
        // zeroed because it is searched once before a line has been read.
        while (!Contains(line.data(), "ACCEPT"))
            ASSERT_TRUE(std::fgets(line.data(), line.size(), server.get()));

        Owned<TLSClient> tls;
        ASSERT_EQ(TLSClient_InitializePtr("localhost", 4433, tls), 0);
        TLSClient_SetCABundle(*tls, "ca.pem");
        const ClientInterface client = TLSClient_Interface(tls);
        ASSERT_EQ(client.Connect(0), kConnectReady);

        // The server runs on the real clock.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto inTime = [&] { return std::chrono::steady_clock::now() < limit; };
        while (client.Write(AsBytes("ping\n")) == 0 && inTime()) {
        }
        std::string answer;
        while (answer.empty() && inTime())
            answer = ReadText(client);
        EXPECT_EQ(answer, "gnip\n") << versions;
    }
}

TEST_F(Stream, TLSConnectsOnceItHasABundleAndAName)
{
    DNSTestServer dns;
    dns.hosts["peer.test"] = INADDR_LOOPBACK;
    TCPTestServer server;
    TLSClient client;
    ASSERT_EQ(TLSClient_Initialize(client, "peer.test", server.Port()), 0);
    EXPECT_PRED2(Contains, ConsoleOf([&] { EXPECT_EQ(TLSClient_Connect(client, 0), kConnectFailed); }),
                 "TLSClient: CA bundle path not set.\n");
    TLSClient_SetCABundle(client, "ca.pem");
    // The path is set, but the file does not exist yet. This failure is not final: the same client
    // connects once the file is there.
    EXPECT_EQ(TLSClient_Connect(client, 0), kConnectFailed);

    WriteFile("ca.pem", TestAuthority().root.pem);
    EXPECT_EQ(TLSClient_Connect(client, 0), kConnectPending);
    EXPECT_EQ(client.state, TLSClient::State::Connecting);
    EXPECT_TRUE(RunUntil([&] { return TLSClient_Connect(client, 0) == kConnectReady; }));
    TLSClient_Dispose(client);
}

TEST_F(Stream, ARefusingPortIsAskedAtMostOnceASecond)
{
    constexpr uint16_t kPort = 4443;
    const TCPAttemptCounter counter(kPort);
    WriteFile("ca.pem", TestAuthority().root.pem);
    Owned<TLSClient> tls;
    ASSERT_EQ(TLSClient_InitializePtr("localhost", kPort, tls), 0);
    TLSClient_SetCABundle(*tls, "ca.pem");
    TCPClient tcp;
    ASSERT_EQ(TCPClient_Initialize(tcp, "localhost", kPort), 0);

    // As a request calls it, on every pass, with the worker's time.
    std::set<int> tlsResults;
    const std::string log = ConsoleOf([&] {
        for (int pass = 0; pass < 500; ++pass) {
            // The limit goes by the time passed in, so that has to advance with the passes.
            // Refused attempts show only as kConnectPending.
            tlsResults.insert(TLSClient_Connect(*tls, g_TestClock.monotonic));
            // The plain client keeps its one refused socket and still reports ready, so it adds a
            // single attempt.
            EXPECT_EQ(TCPClient_Connect(tcp, g_TestClock.monotonic), kConnectReady);
            RunFor(kRotationMs);
        }
    });
    EXPECT_EQ(counter.attempts, 5 + 1) << "at 0, 1, 2, 3 and 4 s, and the TCP client's one";
    EXPECT_EQ(tlsResults, std::set{kConnectPending});
    EXPECT_EQ(Occurrences(log, "Socket not connected"), 5) << log;

    const TCPTestServer server(kPort);
    // The next try is at most a second away, so it has to succeed within 1000 ms.
    EXPECT_TRUE(RunUntil([&] { return TLSClient_Connect(*tls, g_TestClock.monotonic) == kConnectReady; }, 1000));
}

// Text put in outgoing leaves through Next as one frame, and what the transceiver hears comes
// through Received into incoming.
class Transceiver : public WorkerTest {
protected:
    static constexpr uint16_t kPort = 5007;

    /// Broadcast and multicast need a route, which is added to a new network that holds nothing but loopback.
    void SetUp() override
    {
        // Has to come before the transceivers open their sockets, since a socket stays in the
        // network it was created in. The shell started next inherits the new one, where loopback
        // is still down.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(std::system("ip link set lo up && ip route add default dev lo"), 0);
    }

    void Attach(UDPTransceiver& transceiver)
    {
        transceiver.m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
        // The transceiver opens its socket during these passes; a datagram sent to it sooner would
        // be lost.
        Rotate(3);
    }

    static int Next(Transceiver& test, ComMessage& out, MonotonicMs)
    {
        EXPECT_TRUE(out.ackWanted);
        // The exchange empties outgoing, so a text is sent once; a nonzero result says that out
        // holds a message.
        return !test.outgoing.empty() && Buffer_AddBuffer(out.body, AsBytes(std::exchange(test.outgoing, ""))) == 0;
    }

    static int Received(Transceiver& test, ComMessage& message, MonotonicMs)
    {
        test.incoming.emplace_back(AsText(message.body.Unread()));
        return 1;
    }

    std::string outgoing;
    std::vector<std::string> incoming;
};

TEST_F(Transceiver, FramesReachTheGroupAndTheBroadcastAddress)
{
    Owned<UDPMulticast> multicast;
    Owned<UDPBroadcast> broadcast;
    const size_t descriptors = CountOpenDescriptors();
    const auto hearsItself = [&](UDPTransceiver& transceiver) {
        Attach(transceiver);
        incoming.clear();
        outgoing = std::string(500, 'm');
        Rotate(6);
        // Equality with a single entry also rules out a frame heard twice.
        return incoming == std::vector{std::string(500, 'm')};
    };

    EXPECT_EQ(UDPMulticast_InitializePtr("239.1.2", kPort, multicast), -2);
    ASSERT_EQ(UDPMulticast_InitializePtr("239.1.2.3", kPort, multicast), 0);
    EXPECT_TRUE(hearsItself(*multicast));
    // Gives up kPort before the broadcast transceiver takes it.
    UDPMulticast_DisposePtr(multicast);

    ASSERT_EQ(UDPBroadcast_InitializePtr("", kPort, broadcast), 0);
    EXPECT_TRUE(hearsItself(*broadcast));
    UDPBroadcast_DisposePtr(broadcast);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_EQ(LiveTasks(), 0);
}

TEST_F(Transceiver, TakesOnlyWholeCheckedFrames)
{
    UDPTestServer peer;
    UDPMulticast multicast;
    ASSERT_EQ(UDPMulticast_Initialize(multicast, "239.1.2.3", kPort), 0);
    Attach(multicast);

    const struct {
        // A frame is ff, a two-byte body length, a two-byte header CRC, then the body and its
        // two-byte CRC. An empty body has no second CRC, so 5 bytes are the least, and "ff 0000
        // 00" has 4. "ff 0002 232d 6869 5a15" carries the two bytes "hi".
        const char* datagram;
        const char* log;
    } cases[] = {
        {"ff 0000 003f", ""},
        {"ff 0002 232d 6869 5a15", ""},
        {"ff 0000 00", "Read size error (4)!"},
        {"aa 0000 003f", "Preamble error!"},
        {"ff 0001 003f", "CRC_HEADER ERROR!"},
        {"ff 0000 003f 00", "Size error!"},
        {"ff 0002 232d 6869", "Size error!"},
        {"ff 0002 232d 6868 5a15", "CRC_BODY ERROR!"},
    };
    for (const auto& c : cases) {
        peer.SendTo({INADDR_LOOPBACK, kPort}, FromHex(c.datagram));
        EXPECT_PRED2(Contains, ConsoleOf([] { Rotate(2); }), c.log);
    }
    // Only the first two datagrams got through, the first with an empty body.
    EXPECT_EQ(incoming, (std::vector<std::string>{"", "hi"}));
}

TEST_F(Transceiver, RetriesABusyPortAfterItsWaitWhateverTimeItsOwnerKeeps)
{
    auto squatter = std::make_unique<UDPBroadcast>();
    UDPBroadcast broadcast;
    ASSERT_EQ(UDPBroadcast_Initialize(*squatter, "", kPort), 0);
    // Succeeds though both want the same port: binding is left to the worker's passes, where the
    // conflict shows as an error state.
    ASSERT_EQ(UDPBroadcast_Initialize(broadcast, "", kPort), 0);
    EXPECT_PRED2(Contains, ConsoleOf([] { Rotate(3); }), "UDPBroadcast_State_Error: 4 (Address");
    squatter.reset();

    RunFor(990);
    // A caller's time, however late, must not end the wait, which goes by the worker's clock. 50
    // ms later it is over, after a little more than 1000 in all.
    UDPBroadcast_Work(broadcast, UINT64_MAX);
    EXPECT_EQ(broadcast.state, UDPTransceiver::State::Wait);
    RunFor(50);
    EXPECT_EQ(broadcast.state, UDPTransceiver::State::Receive);
}

} // namespace
