#include "devices/g2io/G2IOQmod.h"

#include "core/apps/OrvaCore.h"
#include "core/apps/Qmod.h"
#include "devices/g2io/G2IODevice.h"

namespace {

Owned<Qmod> g_G2IOQmod;

} // namespace

int G2IOQmod_Initialize()
{
    return Qmod_Initialize(g_G2IOQmod, {kG2IOAppID, "G2IO", "00000003"},
                           {.start = Bind<G2IOQmod_Start>(), .stop = Bind<G2IOQmod_Stop>()});
}

int G2IOQmod_Start()
{
    puts("G2IOQmod_Start();\r");
    if (!g_G2IOQmod)
        return -1;
    if (const int result = G2IODevice_InitializeGlobal(OrvaCore_GetSetting("name", "G2IO")); result < 0) {
        printf("G2IODevice_InitializeGlobal: %i\r\n", result);
        return -2;
    }
    return 0;
}

int G2IOQmod_Stop()
{
    puts("G2IOQmod_Stop();\r");
    if (!g_G2IOQmod)
        return -1;
    G2IODevice_DisposeGlobal();
    return 0;
}

void G2IOQmod_Dispose()
{
    if (g_G2IOQmod)
        G2IOQmod_Stop();
    g_G2IOQmod.reset();
}
