#pragma once

#include "core/apps/Apps.h"
#include "core/apps/OrvaCore.h"
#include "support/CloudTest.h"

/// The fixture of a service: a `CloudTest` with the core record, the app registry and a tool in the controller's
/// network. The relay is down; a test that needs it fills those members of `g_OrvaCore`.
///
///     ASSERT_EQ(PumpQmod_Initialize(), 0);
///     Rotate(); // The task "Apps" starts it.
///     EXPECT_TRUE(ReplyIs(tool.Call({ComValue::String("Pump")}, "Set", R"({"speed": 3})"), 0, "{}"));
///     EXPECT_EQ(tool.HeardOf("Events").size(), 1U);
///
/// Apps are stopped at the end. The test disposes whatever else it has started.
class ServiceTest : public CloudTest {
public:
    static constexpr const char* kToolID = "70010000-0000-4000-8000-000000000001";

    /// The session of the registry.
    static constexpr Channels kServices{ComValue::String("Services"), ComValue::UI8(0)};

    /// The session of an app.
    static Channels AppChannels(std::string_view id) { return {UuidValue(id), ComValue::UI8(0)}; }

protected:
    ServiceTest()
    {
        EXPECT_TRUE(ComID_Parse(kDeviceID, g_OrvaCore.deviceID));
        g_OrvaCore.network = UuidValue(kNetworkID);
        g_OrvaCore.settings = jansson_object({{"name", "QOX01"}, {"area", ""}, {"rights", kOrvaDefaultRights}});
        g_OrvaCore.startTime = g_TestClock.monotonic;
        EXPECT_EQ(Apps_InitializeGlobal(), 0);
    }

    ~ServiceTest() override
    {
        Apps_DisposeGlobal();
        g_OrvaCore = {};
    }

    /// Enables or disables an app as a tool does, and lets it start or stop.
    void SetEnabled(std::string_view id, bool enabled)
    {
        EXPECT_EQ(tool.Call(kServices, enabled ? "enable" : "disable", jansson_object({{"id", id}})).code, 0);
        Rotate();
    }

    Tool tool{UuidValue(kToolID), UuidValue(kNetworkID), UuidValue(kDeviceID)};
};
