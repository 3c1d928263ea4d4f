/*
 * Tests how names, time and service addresses are obtained: the DNS resolver and its cache, the
 * DNS message parser, the NTP client and the settings in services.json. The resolver is polled: a
 * call reports at once how things stand, and the tests let the network and the clock move on
 * between calls. The NTP client instead reports through a callback, which the fixture turns into
 * text. Both talk to UDP servers inside the test, so answers can be delayed, forged, cut or left
 * out. The settings are loaded from real files and compared as one line.
 */
#include "Libs/Format.h"
#include "network/DNSMessage.h"
#include "network/NTPClient.h"
#include "network/Orva_DNSClient.h"
#include "network/OutsideServices.h"
#include "support/Disk.h"
#include "support/WorkerTest.h"
#include "support/network/TestServers.h"

#include <set>

namespace {

class DNS : public WorkerTest {
protected:
    /// The status, and the address if one was given.
    static std::string Resolve(std::string_view host = "a.test")
    {
        // An address of 0 means that none was given. The statuses in these tests are 1 while a
        // query is under way, 2 for a valid address, 3 for an expired address served in the
        // meantime, and 4 for a failure.
        IPv4 address = 0;
        const int status = ToUnderlying(Orva_DNSClient_Resolve(host, &address, 0));
        return address ? Format("%i %08x", status, address) : Format("%i", status);
    }

    void Answer(IPv4 address, int32_t ttlS)
    {
        // The query has to reach the server before it can be answered. The reply always goes to
        // the latest query received, and 100 ms of simulated time pass before this returns.
        Rotate();
        server.Reply(DNSTestServer::Answer(server.received.back(), address, ttlS));
        RunFor(100);
    }

    DNSTestServer server;
};

TEST_F(DNS, AsksOnceForANameAndNeverForAnAddress)
{
    EXPECT_EQ(Resolve("localhost"), "2 7f000001");
    EXPECT_EQ(Resolve("10.1.2.3"), "2 0a010203");
    EXPECT_EQ(Resolve(), "1");
    EXPECT_EQ(Resolve(), "1");
    Answer(0x0A000001, 60);
    EXPECT_EQ(Resolve(), "2 0a000001");
    ASSERT_EQ(server.received.size(), 1u);
    // The first two bytes are the id, which differs from query to query. That only one query was
    // received also proves that the two names above were resolved without the server.
    const std::vector<uint8_t> afterTheId(server.received[0].begin() + 2, server.received[0].end());
    EXPECT_EQ(afterTheId, FromHex("0100 0001 0000 0000 0000 0161 0474657374 00 0001 0001"));
}

TEST_F(DNS, KeepsAnAnswerForItsTTLButAtLeastTenSeconds)
{
    // Lifetimes of zero or less are raised to ten seconds. The largest gives about 2.1 x 10^12 ms,
    // far beyond 32 bits, and must not wrap round to an early end.
    const struct {
        int32_t ttlS;
        uint64_t keptMs;
    } cases[] = {{0, 10'000}, {-5, 10'000}, {60, 60'000}, {INT32_MAX, uint64_t{INT32_MAX} * 1000}};
    EXPECT_EQ(Resolve(), "1");
    for (const auto& c : cases) {
        Answer(1, c.ttlS);
        // `Answer` has used up 100 ms. For a lifetime of 10 s, 9,899 more make 9,999, one short of
        // the end. The 101 after that lead past it, and the next `Resolve` sends the query which
        // the next case answers.
        g_TestClock.Advance(c.keptMs - 101);
        EXPECT_EQ(Resolve(), "2 00000001") << c.ttlS;
        g_TestClock.Advance(101);
        EXPECT_EQ(Resolve(), "1") << c.ttlS;
    }
}

TEST_F(DNS, ServesTheOldAddressUntilEvenASlowServerAnswers)
{
    EXPECT_EQ(Resolve(), "1");
    Answer(1, 300);
    // The answer has just expired. The new query gets 10 s, during which the status is 1. At 10.1
    // s the old address comes back with status 3 while another query waits, which makes three
    // queries in all.
    g_TestClock.Advance(300'000);
    EXPECT_EQ(Resolve(), "1");
    RunFor(9'900);
    EXPECT_EQ(Resolve(), "1");
    RunFor(200);

    for (int second = 0; second < 9; ++second) {
        EXPECT_EQ(Resolve(), "3 00000001");
        RunFor(1000);
    }
    EXPECT_EQ(server.received.size(), 3u);
    Answer(2, 300);
    EXPECT_EQ(Resolve(), "2 00000002");
}

TEST_F(DNS, IgnoresStrangersAndUnknownIds)
{
    UDPTestServer stranger;
    EXPECT_EQ(Resolve(), "1");
    Rotate();
    std::vector<uint8_t> answer = DNSTestServer::Answer(server.received.back(), 1);
    // The content is right, but it comes from another port than the server's. The second attempt
    // comes from the server itself, with an id that is off by one.
    stranger.SendTo(server.lastSender, answer);
    ++answer[1];
    server.Reply(answer);
    RunFor(300);
    EXPECT_EQ(Resolve(), "1");
}

TEST_F(DNS, TakesNoSecondAnswerToAQueryAlreadyAnswered)
{
    EXPECT_EQ(Resolve("a.test"), "1");
    EXPECT_EQ(Resolve("b.test"), "1"); // Keeps the socket open after the first answer.
    Rotate();
    const std::vector<uint8_t> query = server.received.at(0);
    server.Reply(DNSTestServer::Answer(query, 1));
    RunFor(300);
    server.Reply(DNSTestServer::Answer(query, 9));
    RunFor(300);
    EXPECT_EQ(Resolve("a.test"), "2 00000001");
}

TEST_F(DNS, ANewQueryTakesNoIdThatAWaitingQueryHolds)
{
    // One fewer than the 16 names the cache can hold, so that the failing name below still finds
    // room.
    constexpr int kWaiting = 15;
    for (int i = 0; i < kWaiting; ++i)
        EXPECT_EQ(Resolve(Format("host%i.test", i)), "1");
    Rotate();
    ASSERT_EQ(server.received.size(), size_t{kWaiting});

    // Each of these draws an id and fails before the query goes out. Had any of them taken a waiting query's id, that
    // query's answer would find nobody, or the wrong host.
    const std::string unsendable(255, 'x');
    // With 15 of the 65,536 ids taken, this many even draws would hit a taken one about 15 times
    // if nothing prevented it.
    for (int i = 0; i <= UINT16_MAX; ++i)
        EXPECT_EQ(Resolve(unsendable), "4");

    // Addresses start at 1, because `Resolve` takes 0 for no address.
    for (int i = 0; i < kWaiting; ++i)
        server.Reply(DNSTestServer::Answer(server.received[i], i + 1));
    RunFor(2000);
    for (int i = 0; i < kWaiting; ++i)
        EXPECT_EQ(Resolve(Format("host%i.test", i)), Format("2 %08x", i + 1));
}

TEST_F(DNS, GivesAForgerNeitherTheIdNorThePortOfTheNextQuery)
{
    std::vector<uint16_t> ports;
    // The capture takes the server's own handler before the assignment replaces it. Calling it
    // keeps the automatic answers for `server.hosts` working.
    server.onDatagram = [&, answer = server.onDatagram](Bytes query) {
        ports.push_back(server.lastSender.Port());
        answer(query);
    };

    // Names asked together share the socket, and each answer finds its way back through it.
    EXPECT_EQ(Resolve("a.test"), "1");
    EXPECT_EQ(Resolve("b.test"), "1");
    Rotate();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], ports[1]);
    server.Reply(DNSTestServer::Answer(server.received[0], 1));
    server.Reply(DNSTestServer::Answer(server.received[1], 2));
    RunFor(300);
    EXPECT_EQ(Resolve("a.test"), "2 00000001");
    EXPECT_EQ(Resolve("b.test"), "2 00000002");

    // One name at a time: each query goes out once the last has been answered.
    for (int i = 0; i < 8; ++i) {
        const std::string host = Format("host%i.test", i);
        server.hosts[host] = 3;
        EXPECT_EQ(Resolve(host), "1");
        // Time for the answer to arrive, so that no query is waiting when the next name is asked.
        RunFor(200);
        EXPECT_EQ(Resolve(host), "2 00000003") << host;
    }
    ASSERT_EQ(server.received.size(), 10u);
    // A mere counter would give the same difference each time. Differences are kept in 16 bits, so
    // a wrap past 65,535 does not look like a second stride.
    std::set<uint16_t> strides;
    for (size_t i = 1; i < server.received.size(); ++i)
        strides.insert(FromBytes<uint16_t>(server.received[i]) - FromBytes<uint16_t>(server.received[i - 1]));
    EXPECT_GT(strides.size(), 1u) << "each id follows from the one before";
    // The first two queries shared a port, so only the second of them is counted. Two different
    // ports among the rest are enough, as random ones may repeat.
    EXPECT_GT(std::set(ports.begin() + 1, ports.end()).size(), 1u) << "every query leaves from the same port";
}

TEST_F(DNS, AFullCacheFreesDeadAndMalformedNamesOnly)
{
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(Resolve(Format("host%i", i)), "1");
        Answer(1, 60);
    }
    // A label may have at most 63 characters and must not be empty. These names fail, and each
    // must give back the last free place, or "dead" would find none.
    for (const std::string& malformed : {std::string(64, 'x'), std::string(255, '.'), std::string("a..b")}) {
        EXPECT_EQ(Resolve(malformed), "4");
        RunFor(100);
    }
    EXPECT_EQ(Resolve("dead"), "1");
    // An unanswered name holds its place for about 20 s: at 19.8 s the cache is still full, and at
    // 20.2 s there is room.
    RunFor(19'800);
    EXPECT_EQ(Resolve(), "4");
    RunFor(400);
    EXPECT_EQ(Resolve(), "1");
    Answer(1, 60);
    // The 60 s lifetimes are long over, but an expired answer keeps its place, since it may still
    // be served as the old address.
    RunFor(100'000, 1000);
    EXPECT_EQ(Resolve("seventeenth"), "4");
}

TEST(DNSMessage, FindsTheAddressBehindAnAliasAndRefusesEveryCutOfIt)
{
    const auto datagram = FromHex("0539 8180 0001 0002 0000 0000  0161 0162 00 0001 0001"
                                  "c00c 0005 0001 0000003c 0004 0163 c00e"
                                  "c021 0001 0001 0000001e 0004 0a000007");
    DNSResponse response;
    ASSERT_EQ(Orva_DNSClient_ParseResponse(datagram, response), 0);
    EXPECT_STREQ(response.answer.name.data(), "c.b");
    EXPECT_EQ(response.answer.ttlS, 30);
    EXPECT_EQ(ToHex(response.answer.data), "0a 00 00 07");

    for (size_t size = 0; size < datagram.size(); ++size) {
        const std::vector<uint8_t> cut(datagram.begin(), datagram.begin() + size);
        // The header takes 12 bytes and the question ends at byte 21. So the code tells which part
        // was cut: -1 the header, -3 the question, -4 a record.
        EXPECT_EQ(Orva_DNSClient_ParseResponse(cut, response), size < 12 ? -1 : size < 21 ? -3 : -4) << size;
    }
}

TEST(DNSMessage, RefusesLoopsAndOversizedFields)
{
    // Hexadecimal 3f is 63, the longest label. Four of them with three dots make a name of 255
    // characters, which is accepted, and one more label is refused. In the same way 256 bytes of
    // data fit and 257 do not.
    const std::string label = "3f" + std::string(126, '6');
    const std::string record = "0001 0001 00000001";
    const struct {
        std::string answer;
        int result;
    } cases[] = {
        {"c00c" + record + "0000", -4},      // points at itself
        {"c00e 00" + record + "0000", -4},   // points forwards
        {"0161 c00c" + record + "0000", -4}, // a label, then back to that label
        {label + label + label + label + "00" + record + "0000", 0},
        {label + label + label + label + "0161 00" + record + "0000", -4},
        {"00" + record + "0100" + std::string(512, '0'), 0},
        {"00" + record + "0101" + std::string(514, '0'), -4},
    };
    for (const auto& c : cases) {
        DNSResponse response;
        // With no question, the answer's name starts right after the header, at byte 12. That is
        // the place to which c00c points.
        EXPECT_EQ(Orva_DNSClient_ParseResponse(FromHex("0539 8180 0000 0001 0000 0000" + c.answer), response), c.result)
            << c.answer;
    }
}

class NTP : public WorkerTest {
protected:
    NTP() { EXPECT_EQ(NTPClient_InitializeGlobal(), 0); }
    ~NTP() override { NTPClient_DisposeGlobal(); }

    static void OnAnswer(NTP& test, NTPClient&, MonotonicMs, bool error, EpochMs time)
    {
        // Appended, not assigned, so that a second callback for one request would show.
        test.answers += (error ? "error " : "time ") + std::to_string(time);
    }

    int Get(NTPClientHandle* handle = nullptr)
    {
        answers.clear();
        const int result = NTPClient_Get(nullptr, Bind<OnAnswer>(*this), handle);
        Rotate(3);
        return result;
    }

    /// An answer with no leap second, version 3, mode "server" and stratum 2, unless `head` says otherwise.
    void Reply(const std::string& seconds, const std::string& head = "1c02")
    {
        // Two bytes of `head` and 38 zeros lead to byte 40, where the transmit time begins. Its
        // seconds are followed by a fraction of one half, which the results do not contain:
        // e0000000 is 3758096384, and less the 2208988800 s from 1900 to 1970 that gives
        // 1549107584.
        server.Reply(FromHex(head + std::string(76, '0') + seconds + "80000000"));
        Rotate(3);
    }

    UDPTestServer server{123};
    std::string answers;
};

TEST_F(NTP, GivesTheTransmitTimeOfAWholeAnswer)
{
    const struct {
        const char *seconds, *answer;
    } cases[] = {
        {"e0000000", "time 1549107584000"},
        {"00000001", "time 2085978497000"}, // just past the wrap of 2036
        {"00000000", "error 0"},
    };
    const size_t descriptors = CountOpenDescriptors();
    for (const auto& c : cases) {
        ASSERT_EQ(Get(), 0);
        // One request at a time: the second call is turned away with 1, and the first still gets
        // its answer.
        EXPECT_EQ(Get(), 1);
        EXPECT_EQ(server.received.back(), FromHex("1b" + std::string(94, '0')));
        // Makes 46 bytes where a packet has 48. The client ignores it and goes on waiting, so the
        // whole answer after it still counts.
        Reply("e000"); // too short
        Reply(c.seconds);
        EXPECT_EQ(answers, c.answer);
    }
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_EQ(LiveTasks(), 1) << "the server's";
}

TEST_F(NTP, TakesNoTimeFromAServerWhoseClockIsNotSynchronised)
{
    const struct {
        const char *head, *answer;
    } cases[] = {
        {"dc02", "error 0"},            // leap indicator 3: the server's clock is not synchronised
        {"1c00", "error 0"},            // stratum 0: no time source, or a kiss-o'-death
        {"1b02", "error 0"},            // mode 3: a client's packet
        {"1d02", "error 0"},            // mode 5: a broadcast
        {"5c02", "time 1549107584000"}, // a leap second is announced, and the clock is right all the same
        {"2401", "time 1549107584000"}, // version 4, stratum 1
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Get(), 0);
        Reply("e0000000", c.head);
        EXPECT_EQ(answers, c.answer) << c.head;
        // A refused answer must also end the request, or the next `Get` would find the client
        // busy.
        EXPECT_EQ(g_NTPClient->state, NTPClient::State::Idle) << c.head;
    }
}

TEST_F(NTP, ASilentOrNamelessServerIsOneError)
{
    ASSERT_EQ(Get(), 0);
    // Silence is reported only after about ten seconds, and only once.
    RunFor(9'990);
    EXPECT_EQ(answers, "");
    RunFor(1000);
    EXPECT_EQ(answers, "error 0");

    g_OutsideServices.ntp = "no.resolver";
    ASSERT_EQ(Get(), 0);
    // Restored at once, since the settings are global. The name has been used by then: the failed
    // lookup is already in `answers`.
    g_OutsideServices = {};
    EXPECT_EQ(answers, "error 0");
}

TEST_F(NTP, EitherSideMayGoDuringARequest)
{
    {
        // Leaving the scope destroys the handle, and that withdraws the callback. The answer then
        // comes to a request that nobody waits for.
        NTPClientHandle dropped;
        ASSERT_EQ(Get(&dropped), 0);
    }
    Reply("e0000000");
    EXPECT_EQ(answers, "");

    NTPClientHandle handle;
    ASSERT_EQ(Get(&handle), 0);
    // Disposal works the other way: it empties the caller's handle, so that the handle does not
    // refer to a client that is gone.
    NTPClient_DisposeGlobal();
    EXPECT_FALSE(handle);
    Reply("e0000000");
    EXPECT_EQ(answers, "");

    ASSERT_EQ(NTPClient_InitializeGlobal(), 0);
    // Ends the client from inside its own callback. The fixture's destructor then disposes once
    // more.
    auto dispose = [](NTPClient&, MonotonicMs, bool, EpochMs) { NTPClient_DisposeGlobal(); };
    ASSERT_EQ(NTPClient_Get(nullptr, Bind(dispose)), 0);
    Rotate(3);
    Reply("e0000000");
    EXPECT_FALSE(g_NTPClient);
}

std::string Describe(const OutsideServices& s)
{
    // The order here is the order of the words in the expected lines below, with the DNS address
    // in hexadecimal.
    std::string text = Format("%08x", s.dns);
    for (const auto& each :
         {s.ntp, s.cloud, s.relay, s.download, s.spotPrice, s.relayHostHeader, s.websocketKey, s.authKeyUrl})
        text += " " + each;
    return text;
}

TEST(OutsideServices, TakesEachSettingAndDerivesTheDefaultsFromThem)
{
    EXPECT_EQ(Describe(OutsideServices_Load()),
              "7f000001 localhost localhost localhost localhost localhost localhost:80 Tq7cW2nHy4Rk9PbXs3Lm0g== "
              "https://localhost/certs/53455256-0000-0000-0000-ff2a05746b16.public");
    EXPECT_FALSE(PathExists("services.json"));

    // The host header follows `relay` and the key's address follows `download`, so both change
    // although the file names neither.
    WriteFile("services.json",
              R"({"dns":"10.0.0.53","ntp":"n","cloud":"c","relay":"r","download":"d","spotPrice":"s"})");
    EXPECT_EQ(Describe(OutsideServices_Load()), "0a000035 n c r d s r:80 Tq7cW2nHy4Rk9PbXs3Lm0g== "
                                                "https://d/certs/53455256-0000-0000-0000-ff2a05746b16.public");

    // An unknown key is skipped, and the keys after it still count. Values given outright win over
    // derived ones: h:81 stays, although `relay` is r.
    WriteFile("services.json", R"({"relayHostHeader":"h:81","bad":1,"relay":"r",
                                   "websocketKey":"AAAAAAAAAAAAAAAAAAAAAA==","authKeyUrl":"https://k/key"})");
    EXPECT_EQ(Describe(OutsideServices_Load()),
              "7f000001 localhost localhost r localhost localhost h:81 AAAAAAAAAAAAAAAAAAAAAA== https://k/key");
}

TEST(OutsideServices, NamesWhatIsWrongAndLeavesTheFileAlone)
{
    // Keys are matched with their case. `download` wants a bare host without a scheme, the key's
    // address must not be plain http, and a line break in the host header is refused, as it would
    // begin another header.
    const struct {
        const char *file, *log;
    } cases[] = {
        {R"({"cloud": "c",)", "services.json: line 1: "},
        {R"(["cloud"])", "not a JSON object"},
        {R"({"Cloud": "c"})", R"(unknown key "Cloud")"},
        {R"({"cloud": 5})", R"("cloud" must be)"},
        {R"({"ntp": ""})", R"("ntp" must be)"},
        {R"({"dns": "resolver"})", R"("dns" must be)"},
        {R"({"download": "http://d"})", R"("download" must be)"},
        {R"({"relayHostHeader": "h:80\r\nX: y"})", R"("relayHostHeader" must be)"},
        {R"({"websocketKey": "c2hvcnQ="})", R"("websocketKey" must be)"},
        {R"({"authKeyUrl": "http://k/key"})", R"("authKeyUrl" must be)"},
    };
    for (const auto& c : cases) {
        WriteFile("services.json", c.file);
        OutsideServices loaded;
        EXPECT_PRED2(Contains, ConsoleOf([&] { loaded = OutsideServices_Load(); }), c.log);
        // Each faulty file must leave all settings at their defaults, and its text must stay as it
        // was for the user to correct.
        EXPECT_EQ(Describe(loaded), Describe({})) << c.file;
        EXPECT_EQ(ReadFile("services.json"), c.file);
    }
}

} // namespace
