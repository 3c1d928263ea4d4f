#pragma once

#include "network/cloud/CloudClient.h"
#include "support/Tool.h"

/// The value of a text form such as "UI8(0)". A malformed one fails the test.
inline ComValue ParseValue(const std::string& text)
{
    ComValue value;
    EXPECT_GT(ComValue_Parse(text, &value), 0) << text;
    return value;
}

inline ComValue UuidValue(std::string_view id)
{
    return ParseValue("UUID(" + std::string(id) + ")");
}

/// The worker, the message router, the cloud client and `g_CloudNetwork`. Nothing is at the other end of the client's
/// socket: its peers are `Tool`s on the bus.
class CloudTest : public WorkerTest {
public:
    static constexpr const char* kDeviceID = "a3d1e733-0000-0000-0000-020000000001";
    static constexpr const char* kNetworkID = "5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70";

protected:
    CloudTest()
    {
        EXPECT_EQ(wBusHandler_Initialize(), 0);
        EXPECT_EQ(CloudClient_InitializeGlobal("localhost", kCloudPort, UuidValue(kDeviceID)), 0);
        EXPECT_EQ(CloudClientNetwork_InitializeGlobal(UuidValue(kNetworkID)), 0);
    }

    ~CloudTest() override
    {
        CloudClientNetwork_DisposeGlobal();
        CloudClient_DisposeGlobal();
    }
};
