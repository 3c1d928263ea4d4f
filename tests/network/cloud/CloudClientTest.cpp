#include "support/CloudTest.h"
#include "support/Heap.h"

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
