#include "devices/serial/MicroNetQmod.h"

#include "devices/serial/MicroNet.h"

Owned<MicroNetQmod> g_MicroNetQmod;

MicroNetQmod::MicroNetQmod() = default;
MicroNetQmod::~MicroNetQmod() = default;

int MicroNetQmod_Initialize(std::string_view serialPath)
{
    const int result = Qmod_Initialize(g_MicroNetQmod, {"6d6f90ce-ba4c-4431-8d40-97641758cfe9", "MicroNet", "5881095"},
                                       {.start = Bind<MicroNetQmod_Start>(), .stop = Bind<MicroNetQmod_Stop>()});
    if (result == 0)
        g_MicroNetQmod->serialPath = serialPath;
    return result;
}

int MicroNetQmod_Start()
{
    printf("MicroNetQmod_Start();\r\n");
    if (!g_MicroNetQmod)
        return -1;
    if (const int result = MicroNet_InitializePtr("MicroNet", g_MicroNetQmod->serialPath, g_MicroNetQmod->net)) {
        printf("Failed to initialize MicroNet! Errorcode: %i\r\n", result);
        return -2;
    }
    return 0;
}

int MicroNetQmod_Stop()
{
    printf("MicroNetQmod_Stop();\r\n");
    if (!g_MicroNetQmod)
        return -1;
    MicroNet_DisposePtr(g_MicroNetQmod->net);
    return 0;
}

void MicroNetQmod_Dispose()
{
    g_MicroNetQmod.reset();
}
