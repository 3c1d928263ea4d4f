#include "devices/serial/MicroNet.h"

#include "support/ComPeer.h"
#include "support/Disk.h"
#include "support/MemoryChannel.h"
#include "support/ServiceTest.h"

namespace {

// Function STRING(io) and channel UI8(2).
const std::string kBindBody = "01 0c 69 6f 00 01 02";
const std::string kNetwork = "0e 5e 1f 0c 2a 7b 3d 4e 8f 9a 10 2b 3c 4d 5e 6f 70";
const std::string kFile = "MicroNet/STRING(node).json";

// The starts of "Peripheral" bodies, and the values that follow them.
const std::string kRelay = "01 0a 0b 0c 0d 00 01 03 09 00 03 02 00 00 00 00 07 01 01";
const std::string kButton = "01 0a 0b 0c 0d 00 02 02 09 00 02 02 00 00 00 00 07 01 01";
const std::string kOff = " 09 00", kOn = " 09 01", kNone = " 00";

class MicroNetTest : public ServiceTest {
protected:
    MicroNetTest()
    {
        EXPECT_EQ(VirtualManager_InitializeGlobal(), 0);
        node.Join(wire.b.Channel());
        Start();
    }

    ~MicroNetTest() override
    {
        MicroNet_DisposePtr(net);
        VirtualManager_DisposeGlobal();
    }

    void Start()
    {
        MicroNet_DisposePtr(net);
        ASSERT_EQ(MicroNet_InitializePtr("MicroNet", "no port", net), 0);
        net->link.channel = wire.a.Channel();
        RunFor(500);
    }

    /// The body of the response; empty without one.
    std::string BindAs(const ComValue& source = ComValue::String("node"), const std::string& body = kBindBody)
    {
        node.device->deviceID = source;
        return ToHex(node.CallRaw(base, "Bind", FromHex(body)).body);
    }

    void Report(const std::string& body)
    {
        EXPECT_EQ(
            wComSession_SendMessage(
                session, *ComPeer::Compose(session, ComMessage_Type::Message, "Peripheral", FromHex(body)), 1'000, 1),
            0);
        RunFor(50);
    }

    /// The bodies of the "Peripheral" messages that come within that time.
    std::vector<std::string> SentWithin(uint64_t ms)
    {
        node.heard.clear();
        RunFor(ms);
        std::vector<std::string> bodies;
        for (const HeardMessage& message : node.heard) {
            if (message.method.IsString("Peripheral"))
                bodies.push_back(ToHex(message.body));
        }
        return bodies;
    }

    static VirtualPoint& Point(int index = 0)
    {
        return *LinkedList_Get(LinkedList_GetFirst(g_VirtualManager->devices)->points, index);
    }

    static std::string StoredRemote()
    {
        return jansson_string_value(jansson_getPath(ParseJson(ReadFile(kFile)), "peripherals.0.remote"));
    }

    MemoryChannel wire;
    ComPeer node;
    wComSession& base = node.Open({}, {});
    wComSession& session = node.Open(UuidValue(kDeviceID), ComValue::String("io"), ComValue::UI8(2));
    Owned<MicroNet> net;
};

TEST_F(MicroNetTest, ADeviceBindsReportsAndIsKnownAgain)
{
    EXPECT_EQ(BindAs(), "01 00 " + kNetwork);
    EXPECT_EQ(BindAs(), "01 01 " + kNetwork);
    Report(kRelay + kOn + kNone);
    const std::string stored = ReadFile(kFile);
    EXPECT_TRUE(JsonIs(ParseJson(stored), R"j({"version": 1, "function": "STRING(io)", "channel": "UI8(2)", "power": 0,
        "remote": "STRING(node)", "peripherals": [
        {"id": "0a0b0c0d-0001-0309-0003-020000000007", "local": "BOOL(True)", "remote": "BOOL(True)"}]})j"));

    node.heard.clear();
    Start();
    ASSERT_EQ(node.heard.size(), 1U);
    EXPECT_EQ(ToHex(node.heard[0].body), kRelay + kOn + kOn);
    EXPECT_EQ(BindAs(), "01 01 " + kNetwork);
    EXPECT_TRUE(JsonIs(
        tool.Call({ComValue::String("Virtual"), ComValue::UI8(0)}, "list").data,
        R"j([{"id": "b20a402b-8719-e535-0b48-63071f42af68", "type": "device", "model": "io", "name": "node", "points": [
        {"name": "Output", "direction": 0, "type": 9, "value": "BOOL(False)", "connections": []}]}])j"));
    EXPECT_EQ(ReadFile(kFile), stored);
}

TEST_F(MicroNetTest, IgnoresABindThatIsCutShortOrWouldLeaveTheFolder)
{
    EXPECT_EQ(BindAs(ComValue::String("node"), "01 0c 69 6f 00"), "");
    WriteFile("MicroNet/STRING(a/keep", "");
    for (const ComValue& source : {ComValue::String("a/../../x"), ComValue::String("a\nb"), ComValue{}})
        EXPECT_EQ(BindAs(source), "") << ComValue_ToString(source);
    EXPECT_EQ(net->devices.m_Count, 0);
    EXPECT_EQ(CountEntries("MicroNet"), 1U);
}

TEST_F(MicroNetTest, ABadFileIsLeftAloneUntilItsDeviceBinds)
{
    for (const char* content : {
             "{cut",
             R"j({"function": "STRING(io)", "channel": "UI8(2)", "remote": "node", "peripherals": []})j",
             R"j({"function": "NONE()", "channel": "NONE()", "remote": "NONE()", "peripherals": []})j",
         }) {
        WriteFile(kFile, content);
        Start();
        EXPECT_EQ(ReadFile(kFile), content);
        EXPECT_EQ(net->devices.m_Count, 0);
        EXPECT_EQ(BindAs(), "01 00 " + kNetwork);
        Start();
        EXPECT_EQ(BindAs(), "01 01 " + kNetwork);
        EXPECT_EQ(net->devices.m_Count, 1);
    }
}

TEST_F(MicroNetTest, DrivesAnOutputEachSecondUntilItFollowsAndThenEachMinute)
{
    BindAs();
    Report(kRelay + kOff + kNone);
    RunFor(2'000);
    ASSERT_EQ(VirtualPoint_ReceivedValue(Point(), ComValue::Bool(true)), 0);
    EXPECT_EQ(SentWithin(2'500), std::vector(3, kRelay + kOn + kOff));

    Report(kRelay + kOn + kOn);
    RunFor(1'000);
    EXPECT_EQ(SentWithin(125'000), std::vector(2, kRelay + kOn + kOn));

    Report(kRelay + kOn + kOff); // Its copy is stale.
    EXPECT_EQ(ToHex(node.heard.back().body), kRelay + kOn + kOn);
    EXPECT_EQ(node.heard.size(), 3U);
}

TEST_F(MicroNetTest, PublishesAnInputWithEachManagerThatComes)
{
    BindAs();
    Report(kButton + kOn + kNone);
    for (const std::string& malformed : {kButton + kOff, kButton.substr(0, kButton.size() - 1) + "2" + kOff + kOff})
        Report(malformed);
    EXPECT_EQ(Point().direction, VirtualPoint::Direction::Transmit);
    EXPECT_EQ(Point().value, ComValue::Bool(true));

    VirtualManager_DisposeGlobal();
    Report(kRelay + kOff + kNone);
    ASSERT_EQ(VirtualManager_InitializeGlobal(), 0);
    Rotate();
    EXPECT_EQ(LinkedList_GetFirst(g_VirtualManager->devices)->points.m_Count, 2);

    MicroNet_DisposePtr(net);
    EXPECT_EQ(g_VirtualManager->devices.m_Count, 0);
}

TEST_F(MicroNetTest, AStoredConnectionStaysWithItsPeripheral)
{
    BindAs();
    Report(kRelay + kOff + kNone);
    Report(kButton + kOff + kNone);
    RunFor(2'000);
    ASSERT_EQ(VirtualPoint_Connect(Point(0), std::string(kToolID) + ".Out"), 0);
    Report(kRelay + kOn + kOff); // The relay is now the one that was sent last.
    Report(kRelay + kOff + kOff);

    Start();
    EXPECT_TRUE(Point(0).connected);
    EXPECT_EQ(Point(0).direction, VirtualPoint::Direction::Receive);
}

TEST_F(MicroNetTest, SavesChangesOnceAMinuteAndAtItsEnd)
{
    BindAs();
    Report(kButton + kOff + kNone);
    Start();
    Report(kButton + kOn + kOff);
    EXPECT_EQ(StoredRemote(), "BOOL(True)");
    Report(kButton + kOff + kOff);
    RunFor(59'000);
    EXPECT_EQ(StoredRemote(), "BOOL(True)");
    RunFor(1'000);
    EXPECT_EQ(StoredRemote(), "BOOL(False)");

    Report(kButton + kOn + kOff);
    EXPECT_EQ(StoredRemote(), "BOOL(False)");
    MicroNet_DisposePtr(net);
    EXPECT_EQ(StoredRemote(), "BOOL(True)");
}

TEST_F(MicroNetTest, AnswersAHeartbeatOnlyWhenItIsARequest)
{
    BindAs();
    node.Ask(session, ComMessage_Type::Message, "Heartbeat", FromHex("01"));
    EXPECT_NE(LinkedList_GetFirst(net->devices)->lastHeartbeat, 0U);
    EXPECT_TRUE(node.heard.empty());
    EXPECT_EQ(ToHex(node.CallRaw(session, "Heartbeat", FromHex("01")).body), "01");
}

TEST_F(MicroNetTest, ASlaveBindsToWhoeverAnswersAndThenSendsHeartbeats)
{
    auto answer = [&](ComMessage& request, MonotonicMs) {
        EXPECT_EQ(ToHex(request.body.Unread()), kBindBody);
        ComMessage* response = nullptr;
        EXPECT_EQ(wComSession_CreateResponseMessage(base, kComBodyExpandable, request, response), 0);
        EXPECT_EQ(Buffer_AddBuffer(response->body, FromHex("01 00 01 09")), 0);
        return wComSession_SendMessage(base, *response, 1'000, 1) == 0 ? 1 : 0;
    };
    base.m_FuncOut.received = Bind(answer);
    net->device->networkID = {};
    MicroNetDevice* slave = MicroNet_CreateDevice(*net, kFile,
                                                  {.kind = MicroNetDevice_Type::Slave,
                                                   .function = ComValue::String("io"),
                                                   .channel = ComValue::UI8(2),
                                                   .power = MicroNetDevice_Power::Constant});
    ASSERT_EQ(MicroNetDevice_Bind(*slave), 0);
    EXPECT_EQ(MicroNetDevice_Bind(*slave), 1);

    RunFor(25'000);
    EXPECT_FALSE(slave->bindPending);
    EXPECT_EQ(net->device->networkID, ComValue::UI8(9));
    EXPECT_EQ(MicroNet_GetDevice(*net, node.device->deviceID), slave);
    EXPECT_EQ(node.heard.size(), 3U);
}

} // namespace
