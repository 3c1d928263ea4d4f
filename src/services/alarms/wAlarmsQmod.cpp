#include "services/alarms/wAlarmsQmod.h"

#include "core/apps/Qmod.h"
#include "services/alarms/wAlarms.h"

namespace {

Owned<Qmod> g_wAlarmsQmod;

} // namespace

int wAlarmsQmod_Initialize()
{
    return Qmod_Initialize(g_wAlarmsQmod, {kAlarmsID, "Alarms", "4737783"},
                           {.start = Bind<wAlarmsQmod_Start>(), .stop = Bind<wAlarmsQmod_Stop>()});
}

void wAlarmsQmod_Dispose()
{
    if (g_wAlarmsQmod)
        wAlarmsQmod_Stop();
    g_wAlarmsQmod.reset();
}

int wAlarmsQmod_Start()
{
    puts("wAlarmsQmod_Start();\r");
    if (!g_wAlarmsQmod)
        return -1;
    const int result = wAlarms_InitializeGlobal();
    if (result != 0)
        printf("wAlarms_InitializeGlobal: %i\r\n", result);
    return result;
}

int wAlarmsQmod_Stop()
{
    puts("wAlarmsQmod_Stop();\r");
    if (!g_wAlarmsQmod)
        return -1;
    wAlarms_DisposeGlobal();
    return 0;
}
