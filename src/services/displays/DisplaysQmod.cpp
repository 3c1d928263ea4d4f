/*
 * Registers the Displays app with its start and stop functions, which pass the call on to the
 * global display service. Disposing stops the service before it releases the app, because
 * DisplaysQmod_Stop answers -1 and leaves the service alone once the owner is empty.
 */
#include "services/displays/DisplaysQmod.h"

#include "core/apps/Qmod.h"
#include "services/displays/Displays.h"

namespace {

Owned<Qmod> g_DisplaysQmod;

} // namespace

int DisplaysQmod_Initialize()
{
    return Qmod_Initialize(g_DisplaysQmod, {kDisplaysID, "Displays", "5881095"},
                           {.start = Bind<DisplaysQmod_Start>(), .stop = Bind<DisplaysQmod_Stop>()});
}

void DisplaysQmod_Dispose()
{
    if (g_DisplaysQmod)
        DisplaysQmod_Stop();
    g_DisplaysQmod.reset();
}

int DisplaysQmod_Start()
{
    puts("DisplaysQmod_Start();\r");
    if (const int result = Displays_InitializeGlobal(); result != 0) {
        printf("Failed to initialize Displays_InitializeGlobal! Errorcode: %i\r\n", result);
        return -1;
    }
    return 0;
}

int DisplaysQmod_Stop()
{
    puts("DisplaysQmod_Stop();\r");
    if (!g_DisplaysQmod)
        return -1;
    Displays_DisposeGlobal();
    return 0;
}
