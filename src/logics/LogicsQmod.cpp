/*
 * Registers the engine as an app whose start and stop callbacks create and destroy it, all through
 * one global record.
 */
#include "logics/LogicsQmod.h"

#include <cstdio>

Owned<LogicsQmod> g_LogicsQmod;

int LogicsQmod_Initialize(LogicsBlockTypes blockTypes)
{
    const int result = Qmod_Initialize(g_LogicsQmod, {kLogicsAppID, "Logics", "3132438"},
                                       {.start = Bind<LogicsQmod_Start>(), .stop = Bind<LogicsQmod_Stop>()});
    // Start hands these to the engine it makes, so it has to run after this.
    if (result == 0)
        g_LogicsQmod->blockTypes = blockTypes;
    return result;
}

void LogicsQmod_Dispose()
{
    // Stop reaches the engine through the record, so it comes before the reset.
    if (g_LogicsQmod)
        LogicsQmod_Stop();
    g_LogicsQmod.reset();
}

int LogicsQmod_Start()
{
    std::puts("LogicsQmod_Start();\r");
    if (!g_LogicsQmod)
        return -1;
    if (const int result = Logics_Initialize("Logics", g_LogicsQmod->blockTypes, g_LogicsQmod->engine); result != 0) {
        std::printf("Failed to initialize Logics! Errorcode: %i\r\n", result);
        return -1;
    }
    return 0;
}

int LogicsQmod_Stop()
{
    std::puts("LogicsQmod_Stop();\r");
    if (!g_LogicsQmod)
        return -1;
    g_LogicsQmod->engine.reset();
    return 0;
}
