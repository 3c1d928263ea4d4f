/*
 * Brings up the alarm service behind a scripted relay: the client joins and its network is put
 * into g_OrvaCore before the module starts, and construction ends once the alarm port is open. The
 * destructor stops the module while client and relay still exist.
 */
#pragma once

#include "network/OutsideServices.h"
#include "services/alarms/wAlarms.h"
#include "services/alarms/wAlarmsQmod.h"
#include "support/ScriptedRelay.h"
#include "support/ServiceTest.h"

/// The running alarm service, with a tool on the cloud and one on the relay.
class AlarmsTest : public ServiceTest {
public:
    using ServiceTest::SetEnabled;

    ScriptedRelay relay;
    QuorlClient client;

    AlarmsTest()
    {
        EXPECT_EQ(QuorlClient_Initialize(client, 1, {}), 0);
        relay.Attach(client);
        g_OrvaCore.relayNetwork = QuorlClient_CreateNetwork(&client, "home", kAnyRelayDevice, kOrvaProductUUID);
        Json_Set(g_OrvaCore.settings, "area", "Hus \"A\"");
        EXPECT_EQ(wAlarmsQmod_Initialize(), 0);
        EXPECT_TRUE(relay.AwaitPort(wAlarms::kPort));
    }

    ~AlarmsTest() override { wAlarmsQmod_Dispose(); }
};
