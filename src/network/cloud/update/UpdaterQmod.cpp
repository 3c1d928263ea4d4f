#include "network/cloud/update/UpdaterQmod.h"

#include "Libs/Log.h"
#include "wcom/ComMessage.h"

Owned<UpdaterQmod> g_UpdaterQmod;

int UpdaterQmod_Initialize()
{
    return Qmod_Initialize(g_UpdaterQmod, {"80e122a8-9a80-419f-925b-37e23ce5cf04", "Updater", "5614465"},
                           {.start = Bind<UpdaterQmod_Start>(),
                            .configure = Bind<UpdaterQmod_Configure>(),
                            .message_received = Bind<UpdaterQmod_MessageReceived>(),
                            .stop = Bind<UpdaterQmod_Stop>()});
}

void UpdaterQmod_Dispose()
{
    if (g_UpdaterQmod)
        UpdaterQmod_Stop();
    g_UpdaterQmod.reset();
}

int UpdaterQmod_Start()
{
    puts("UpdaterQmod_Start();\r");
    if (!g_UpdaterQmod || !g_UpdaterQmod->app)
        return -1;

    UpdaterQmod& module = *g_UpdaterQmod;
    if (const int result = Updater_InitializePtr(Bind<UpdaterQmod_EventCallback>(), module.updater); result != 0) {
        printf("Failed to initialize Updater! Errorcode: %i\r\n", result);
        return -2;
    }
    // The stored settings lack their defaults when they could not be saved.
    Updater_SetConfig(*module.updater, Updater_CompleteConfig(jansson_deep_copy(App_GetConfig(*module.app))));
    return 0;
}

int UpdaterQmod_Stop()
{
    puts("UpdaterQmod_Stop();\r");
    if (!g_UpdaterQmod)
        return -1;
    Updater_DisposePtr(g_UpdaterQmod->updater);
    return 0;
}

Json UpdaterQmod_Configure(Json settings)
{
    Json complete = Updater_CompleteConfig(std::move(settings));
    if (complete && g_UpdaterQmod && g_UpdaterQmod->updater)
        Updater_SetConfig(*g_UpdaterQmod->updater, complete);
    return complete;
}

int UpdaterQmod_MessageReceived(ComMessage& message, jansson_t*, Json& data)
{
    if (message.method.IsString("Discover")) {
        data = jansson_object({{"version", 1}});
    } else if (message.method.type == ComValue_Type::STRING) {
        ComMessage_Print(">UpdaterQmod_MessageReceived<", message);
        printf("Method: \"%.*s\"\r\n", PRINTF_VIEW(message.method.Text()));
    }
    return 0;
}

int UpdaterQmod_EventCallback()
{
    return 0;
}
