/*
 * Runs the relay service against an HTTP test server that plays the relay, with the clock moved on
 * by hand. Tools create and delete devices over the "Virtual" channel, the service polls the
 * relay's /status and sends commands to it, and the tests compare the requests that arrived with
 * the points' values. Callbacks go the other way: a test connects to the service's own port and
 * reads the answer. The virtual manager has to be up before the service and outlive it, because
 * the service registers its models there. Tests that stop and restart the service check what it
 * makes of the files in Shelly/devices.
 */
#include "devices/smartrelay/Shelly2Server.h"

#include "devices/smartrelay/Shelly2_Plus_i4.h"
#include "network/SimpleHTTPClient.h"
#include "support/Disk.h"
#include "support/ServiceTest.h"
#include "support/network/TestServers.h"

namespace {

constexpr Channels kVirtual{ComValue::String("Virtual"), ComValue::UI8(0)};

const std::string kPlug = "11111111-1111-4111-8111-111111111111";
const std::string kPlugFile = "Shelly/devices/" + kPlug + ".json";

/// A relay's end of a callback.
struct Caller {
    Socket socket;
    std::string answer;

    // With the default empty request the caller connects and stays silent, and the write is
    // expected to return 0.
    explicit Caller(std::string_view request = {})
    {
        EXPECT_EQ(Socket_Initialize(socket, SOCK_STREAM, 0, INADDR_LOOPBACK, Shelly2Server::kPort), 0);
        WorkerTest::Rotate(2);
        EXPECT_EQ(Socket_Write(socket, AsBytes(request)), static_cast<int>(request.size()));
    }

    /// Collects what has come, and tells whether the server has hung up.
    bool Ended()
    {
        std::array<char, 256> chunk;
        ssize_t count = 0;
        while ((count = recv(socket.fd.Get(), chunk.data(), chunk.size(), 0)) > 0)
            answer.append(chunk.data(), static_cast<size_t>(count));
        // A count of 0 is an orderly close. A negative count means still open if the read would
        // merely block, while another error, such as a reset, counts as hung up. The answer is
        // kept between calls, so this can be polled.
        return count == 0 || !Socket_WouldBlock();
    }
};

class Shelly2ServerTest : public ServiceTest {
protected:
    // Uses EXPECT, since the fatal ASSERT macros return from the function and cannot stand in a
    // constructor.
    Shelly2ServerTest()
    {
        EXPECT_EQ(VirtualManager_InitializeGlobal(), 0);
        EXPECT_EQ(Shelly2Server_InitializeGlobal(), 0);
    }

    // Takes down in the reverse order of the constructor: disposing the service removes its models
    // from the manager, which must still exist then.
    ~Shelly2ServerTest() override
    {
        Shelly2Server_DisposeGlobal();
        VirtualManager_DisposeGlobal();
        SimpleHTTPClient_DisposeAll();
    }

    int Create(const char* model, Json data)
    {
        return tool.Call(kVirtual, "create", jansson_object({{"model", model}, {"data", data}})).code;
    }

    int CreatePlug() { return Create("SHPLG-S", jansson_object({{"id", kPlug}, {"name", "Lamp"}, {"ip", address}})); }

    int Delete(std::string_view id)
    {
        return tool.Call(kVirtual, "delete", jansson_object({{"model", "SHPLG-S"}, {"id", id}})).code;
    }

    // Looks in the first device of the manager's list, so it suits tests that have a single
    // device.
    static VirtualPoint& Point(const char* name)
    {
        VirtualPoint* point = nullptr;
        EXPECT_EQ(VirtualDevice_GetPoint(*LinkedList_GetFirst(g_VirtualManager->devices), name, &point), 0);
        return *point;
    }

    /// The targets that the relay is asked for in one second.
    std::vector<std::string> OneRound()
    {
        relay.requests.clear();
        RunFor(1'000);
        std::vector<std::string> targets;
        for (const HTTPTestRequest& request : relay.requests)
            targets.push_back(request.target);
        return targets;
    }

    // Must stay declared before the address, whose initializer reads the port of the relay that is
    // already listening.
    HTTPTestServer relay;
    const std::string address = "127.0.0.1:" + std::to_string(relay.Port());
};

TEST_F(Shelly2ServerTest, APlugSendsWhatItsPointsAskFor)
{
    // An idle second holds just the status poll; a command goes out ahead of the poll of its
    // round.
    const std::vector<std::string> idle{"/status"}, on{"/relay/0?turn=on", "/status"},
        off{"/relay/0?turn=off", "/status"};
    const auto push = [](const char* name, bool value) {
        EXPECT_EQ(VirtualPoint_ReceivedValue(Point(name), ComValue::Bool(value)), 0);
    };
    ASSERT_EQ(CreatePlug(), 0);
    // Puts the edges of the one-second rounds half a second away from the moment of creation, so
    // that work timed from it does not fall on an edge.
    RunFor(500);

    // "Output" follows its value, whereas "On" and "Off" act on being written at all: false to
    // "On" still sends turn=on, even right after another turn=on.
    const struct {
        const char* point;
        bool value;
        const std::vector<std::string>& sent;
    } cases[] = {{"Output", true, on}, {"Output", false, off}, {"On", true, on},
                 {"On", false, on},    {"Off", true, off},     {"Off", false, off}};
    for (const auto& c : cases) {
        push(c.point, c.value);
        EXPECT_EQ(OneRound(), c.sent) << c.point << " " << c.value;
        // The second round shows that a command is sent once and not repeated with each poll.
        EXPECT_EQ(OneRound(), idle) << c.point << " " << c.value;
    }

    // Feeds the plug's output back into its own "Off" point. A push to "On" then ends as turn=off
    // in both of the next rounds, and turn=on is not sent.
    ASSERT_EQ(VirtualPoint_Connect(Point("Output"), kPlug + ".Off"), 0);
    push("On", true);
    EXPECT_EQ(OneRound(), off);
    EXPECT_EQ(OneRound(), off);
}

TEST_F(Shelly2ServerTest, APlugPublishesItsPowerAndOutlivesBadAnswers)
{
    ASSERT_EQ(CreatePlug(), 0);
    // The power changes only on a usable answer: 12.5 stays through an empty list, a power given
    // as text, a body that is not JSON and a relay that says nothing. Of two meters the first
    // counts, and its whole number 3 arrives as a double. That last case also shows that polling
    // goes on after the silence.
    const struct {
        HTTPTestReply reply;
        double power;
    } cases[] = {
        {HTTPTestReply::Ok(R"({"meters": [{"power": 12.5}]})"), 12.5},
        {HTTPTestReply::Ok(R"({"meters": []})"), 12.5},
        {HTTPTestReply::Ok(R"({"meters": [{"power": "9"}]})"), 12.5},
        {HTTPTestReply::Ok("<html>"), 12.5},
        {HTTPTestReply::Silence(), 12.5},
        {HTTPTestReply::Ok(R"({"meters": [{"power": 3}, {"power": 4}]})"), 3},
    };
    for (const auto& c : cases) {
        relay.replies["/status"] = c.reply;
        RunFor(3'000);
        EXPECT_EQ(Point("Power").value, ComValue::Double(c.power)) << c.reply.bytes;
    }
}

TEST_F(Shelly2ServerTest, AnAnswerForADeletedPlugIsDropped)
{
    // Silence keeps the status request open, so that the plug can be deleted while its answer is
    // outstanding.
    relay.replies["/status"] = HTTPTestReply::Silence();
    ASSERT_EQ(CreatePlug(), 0);
    ASSERT_TRUE(RunUntil([&] { return !relay.requests.empty(); }));
    EXPECT_EQ(Delete("Other"), -5);
    EXPECT_EQ(Delete("Lamp"), 0);
    EXPECT_FALSE(PathExists(kPlugFile));
    EXPECT_EQ(g_VirtualManager->devices.m_Count, 0);

    // The late answer goes out on the connection of the deleted plug; no "GetPower" on the console
    // means that it was not handled.
    relay.connections.back().Send(HTTPTestReply::Ok(R"({"meters": [{"power": 1}]})").bytes);
    EXPECT_FALSE(Contains(ConsoleOf([] { RunFor(3'000); }), "GetPower"));
}

TEST_F(Shelly2ServerTest, WhatAToolSendsReachesNeitherARequestNorAPath)
{
    // Refused are a path, a line break that would start a new header, a user part, a second colon,
    // an empty port, a port above 65535, a missing host and an empty text. None of them leaves a
    // file behind.
    for (const char* ip : {"10.0.0.1/admin?", "10.0.0.1\r\nX: y", "a@b", "a:1:2", "a:", "a:65536", ":80", ""})
        EXPECT_EQ(Create("SHPLG-S", jansson_object({{"ip", ip}})), -5) << ip;
    EXPECT_EQ(CountEntries("Shelly/devices"), 0U);

    // Text after the uuid is accepted but does not reach the file name, which is built from the
    // uuid alone. The next create therefore collides with this device.
    EXPECT_EQ(Create("SHPLG-S", jansson_object({{"id", kPlug + "/../../x"}, {"ip", "plug-1.lan"}})), 0);
    EXPECT_TRUE(PathExists(kPlugFile));
    EXPECT_EQ(CreatePlug(), -5) << "the uuid is taken";
    EXPECT_EQ(g_VirtualManager->devices.m_Count, 1);

    Shelly2Server_DisposeGlobal();
    // An address that create would refuse can still come from a file. The device is loaded, but no
    // request is sent for it.
    WriteFile(kPlugFile, DumpJson(jansson_object({{"id", kPlug}, {"type", "SHPLG-S"}, {"ip", address + "/x?"}})));
    ASSERT_EQ(Shelly2Server_InitializeGlobal(), 0);
    EXPECT_EQ(g_Shelly2Server->devices.m_Count, 1);
    EXPECT_TRUE(OneRound().empty());
}

TEST_F(Shelly2ServerTest, LoadsTemplatesAndLeavesBadFilesAlone)
{
    Shelly2Server_DisposeGlobal();
    EXPECT_EQ(g_VirtualManager->models.m_Count, 0);
    // This file has a type but no id, so it serves as a template: loading gives it a new id,
    // stores it under that and removes hall.json. The cut file and the one of unknown type stay,
    // which makes three entries.
    WriteFile("Shelly/devices/hall.json", R"({"type": "SNSN-0024X", "name": "Hall"})");
    WriteFile("Shelly/devices/cut.json", "{");
    WriteFile(kPlugFile, R"({"type": "Unknown", "id": ")" + kPlug + R"("})");
    ASSERT_EQ(Shelly2Server_InitializeGlobal(), 0);

    ASSERT_EQ(g_VirtualManager->devices.m_Count, 1);
    const std::string id = LinkedList_GetFirst(g_VirtualManager->devices)->id.text;
    EXPECT_TRUE(JsonIs(ParseJson(ReadFile("Shelly/devices/" + id + ".json")),
                       R"({"type": "SNSN-0024X", "name": "Hall", "id": ")" + id + R"("})"));
    EXPECT_FALSE(PathExists("Shelly/devices/hall.json"));
    EXPECT_EQ(CountEntries("Shelly/devices"), 3U);
}

TEST_F(Shelly2ServerTest, AnswersCallbacks)
{
    const std::string tail = "\r\nServer: OrvaCore\r\nContent-Length: 0\r\nConnection: Closed\r\n\r\n";
    const std::string ok = "HTTP/1.1 200 OK" + tail, bad = "HTTP/1.1 400 Bad Request" + tail;
    const auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; };
    ASSERT_EQ(CreatePlug(), 0);

    // A device is found by uuid or name, plain or wrapped, and the query is cut at the first
    // question mark. An unknown, empty or 129-character name, another path and HTTP/1.0 get a 400.
    // The 4095 bytes without a line end are hung up on with no answer.
    const std::pair<std::string, std::string> cases[] = {
        {get("/shelly/" + kPlug + "?a=b?c"), ok},
        {get("/shelly/UUID(" + kPlug + ")"), ok},
        {get("/shelly/Lamp"), ok},
        {get("/shelly/STRING(Lamp)?"), ok},
        {get("/shelly/Other"), bad},
        {get("/shelly/?a"), bad},
        {get("/shelly/" + std::string(129, 'x')), bad},
        {get("/Lamp"), bad},
        {"GET /shelly/Lamp HTTP/1.0\r\n\r\n", bad},
        {std::string(4095, 'x'), ""},
    };
    for (const auto& [request, answer] : cases) {
        Caller caller(request);
        EXPECT_TRUE(RunUntil([&] { return caller.Ended(); }, 1'000)) << request;
        EXPECT_EQ(caller.answer, answer) << request;
    }
}

TEST_F(Shelly2ServerTest, HoldsFiveSilentCallersForTwentySeconds)
{
    Caller callers[6];
    // 19,990 ms and then 30 ms lie on either side of the 20 seconds. Before that the sixth caller
    // alone has been dropped; after it the other five are gone too.
    RunFor(19'990);
    for (Caller& caller : callers)
        EXPECT_EQ(caller.Ended(), &caller == &callers[5]);
    RunFor(30);
    for (Caller& caller : callers)
        EXPECT_TRUE(caller.Ended());
    EXPECT_EQ(g_Shelly2Server->connections.m_Count, 0);
}

TEST_F(Shelly2ServerTest, AModelThatCannotMakeItsPointsGivesNoPluginAndSaysSo)
{
    const struct {
        const char* code;
        const char* failure;
    } cases[] = {{"SHPLG-S", "Shelly2_PlugS_Initialize failed: -1"},
                 {"SNSN-0024X", "Shelly2_Plus_i4_Initialize failed: -1"}};
    for (const auto& c : cases) {
        const auto model = std::ranges::find(g_Shelly2Device_DeviceList, std::string_view(c.code), &Shelly2Model::code);
        ASSERT_NE(model, g_Shelly2Device_DeviceList.end()) << c.code;
        Shelly2Device device; // Without its virtual device, no point can be made.
        Owned<Shelly2Plugin> plugin;
        // The plugin is declared outside the lambda, so that it can be checked once the console
        // output has been collected.
        const std::string console = ConsoleOf([&] { plugin = model->init(device); });
        EXPECT_FALSE(plugin) << c.code;
        EXPECT_TRUE(Contains(console, c.failure)) << console;
    }
}

TEST_F(Shelly2ServerTest, AButtonPanelRunsOneCommandAtATime)
{
    ASSERT_EQ(CurlGlobal_Initialize(), 0);
    ASSERT_EQ(Create("SNSN-0024X", jansson_object({{"ip", address}})), 0);
    // The cast holds because the sole device was created as "SNSN-0024X", whose plugin is of this
    // type.
    auto& panel = static_cast<Shelly2_Plus_i4&>(*LinkedList_GetFirst(g_Shelly2Server->devices)->plugin);
    EXPECT_EQ(Shelly2_Plus_i4_SendValue(panel, "turn", "on"), 0);
    // The panel's client is still busy with the first command, so this one is refused and not
    // queued; the relay sees turn=on alone.
    EXPECT_EQ(Shelly2_Plus_i4_SendValue(panel, "turn", "off"), -1);
    // The client is let go once its request is done, which has to happen before curl is disposed.
    EXPECT_TRUE(RunUntil([&] { return !panel.client; }));
    ASSERT_EQ(relay.requests.size(), 1U);
    EXPECT_EQ(relay.requests[0].target, "/?turn=on");
    CurlGlobal_Dispose();
}

} // namespace
