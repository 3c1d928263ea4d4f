#include "core/OrvaController.h"

#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "core/apps/Apps.h"
#include "devices/g2io/G2IOQmod.h"
#include "devices/ioboard/HardwareQmod.h"
#include "devices/serial/MicroNetQmod.h"
#include "devices/smartrelay/Shelly2Server.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/LogicsQmod.h"
#include "logics/blocks/BlockTypes.h"
#include "network/cloud/update/UpdaterQmod.h"
#include "services/alarms/wAlarmsQmod.h"
#include "services/displays/DisplaysQmod.h"

#include <cstdio>

Weak<App> g_OrvaController;

int OrvaController_Init()
{
    wrintf("OrvaController_Init\r\n");
    const int result =
        Apps_Register("b3c99a29-8a48-4cd1-8236-475447509b44", "OrvaController", "5881095", true, &g_OrvaController);
    if (result < 0) {
        printf("Apps_Register: Failed to initialize App. Errorocode: %i\r\n", result);
        return -1;
    }
    g_OrvaController->callbacks = {
        .start = Bind<OrvaController_Start>(),
        .work = Bind<OrvaController_Work>(),
        .stop = Bind<OrvaController_Stop>(),
    };
    return 0;
}

void OrvaController_Dispose()
{
    wrintf("OrvaController_Dispose\r\n");
}

int OrvaController_Start()
{
    // Apps start in the order of their registration. G2IO comes before the IO board, which opens a session on its
    // device, and the alarms come before the logic engine, whose blocks register with them.
    wrintf("VirtualManager_InitializeGlobal: %i\r\n", VirtualManager_InitializeGlobal());
    wrintf("UpdaterQmod_Initialize: %i\r\n", UpdaterQmod_Initialize());
    wrintf("G2IOQmod_Initialize: %i\r\n", G2IOQmod_Initialize());
    wrintf("DisplaysQmod_Initialize: %i\r\n", DisplaysQmod_Initialize());
    wrintf("wAlarmsQmod_Initialize: %i\r\n", wAlarmsQmod_Initialize());
    wrintf("HardwareQmod_Initialize: %i\r\n", HardwareQmod_Initialize());
    wrintf("LogicsQmod_Initialize: %i\r\n", LogicsQmod_Initialize(BlockTypes_Find));
    wrintf("Shelly2Server_InitializeGlobal: %i\r\n", Shelly2Server_InitializeGlobal());
    wrintf("MicroNetQmod_Initialize: %i\r\n", MicroNetQmod_Initialize("/dev/ttyUSB0"));
    return 0;
}

void OrvaController_Work(MonotonicMs /*now*/) {}

int OrvaController_Stop()
{
    Shelly2Server_DisposeGlobal();
    LogicsQmod_Dispose();
    G2IOQmod_Dispose();
    VirtualManager_DisposeGlobal();
    return 0;
}

void OrvaController_HTPPCallback(SimpleHTTPClientEvent event, SimpleHTTPClient& request)
{
    printf("OrvaController_HTPPCallback: _Event: %i\r\n", event);
    if (event == SimpleHTTPClient_Event_Error) {
        wrintf("OrvaController_HTPPCallback: Error occurred while processing HTTP request.\r\n");
        return;
    }
    const Bytes body = request.response.Data();
    hex_printf2("Response", body);
    printf("OrvaController_HTPPCallback: Response: \"%.*s\"\r\n", PRINTF_VIEW(AsText(body)));
}
