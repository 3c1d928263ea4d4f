#include "core/apps/Apps.h"

#include "Libs/Folder.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/cloud/CloudClientNetwork.h"

#include <cstdio>

Owned<Apps> g_Apps;

namespace {

constexpr const char* kServiceID = "d811ca06-3763-471f-8145-76581cae2e25";
constexpr ComValue kServiceChannel = ComValue::String("Services");

int Apps_Initialize(Apps& apps)
{
    std::ignore = Folder_Create("apps"); // Without it, each registration says that it fails.

    apps.task = StateMachineWorker_CreateTask<Apps_Work>(apps, "Apps");
    if (!apps.task)
        return -2;

    wComDevice* device = CloudClientNetwork_GlobalDevice();
    if (device &&
        wComDevice_CreateSession(*device, kServiceID, kServiceChannel, ComValue::UI8(0), {}, &apps.session) == 0)
        apps.session->m_FuncOut.json = Bind<Apps_JSONMessageReceived>(apps);
    return 0;
}

App* Find(const Apps& apps, std::string_view id)
{
    return LinkedList_Find(apps.list, [id](const App& app) { return app.id.text == id; });
}

/// Returns as `App_InitializePtr`.
int Append(Apps& apps, std::string_view id, std::string_view name, std::string_view icon, bool enabled)
{
    Owned<App> app;
    const int result = App_InitializePtr(id, name, icon, enabled, app);
    return result != 0 ? result : LinkedList_AddLast(apps.list, std::move(app));
}

Json List(const Apps& apps)
{
    Json list = jansson_array();
    for (const App& app : apps.list)
        Json_Append(list,
                    jansson_object({{"id", app.id}, {"name", app.name}, {"icon", app.icon}, {"enabled", app.enabled}}));
    return list;
}

int Switch(Apps& apps, bool enable, const jansson_t* request, Json& data)
{
    const char* id = js_getString(request, "id");
    if (!id)
        return -1;
    App* app = Find(apps, id);
    if (!app)
        return -2;

    if (const int result = enable ? App_Enable(app) : App_Disable(app); result != 0) {
        wrintf(enable ? "Failed to enable app %s! Errorcode: %i" : "Failed to disable app %s! Errorcode: %i", id,
               result);
        return -3;
    }
    data = jansson_object({{"id", id}, {"enabled", app->enabled}});
    return 0;
}

} // namespace

Apps::~Apps()
{
    LinkedList_Dispose(list);
    wComSession_Close(session, this);
}

int Apps_InitializeGlobal()
{
    return g_Apps ? 1 : InitializePtr<Apps_Initialize>(g_Apps);
}

void Apps_DisposeGlobal()
{
    g_Apps.reset();
}

int Apps_Register(std::string_view id, std::string_view name, std::string_view icon, bool enabled, Weak<App>* out)
{
    App* app = nullptr;
    const bool known = Apps_Get(id, &app) == 0;
    if (!known) {
        if (const int result = g_Apps ? Append(*g_Apps, id, name, icon, enabled) : -1; result != 0) {
            printf("Apps_Register: Failed to initialize App. Errorocode: %i\r\n", result);
            return -1;
        }
        app = LinkedList_GetLast(g_Apps->list);
    }
    if (out)
        *out = app;
    return known ? 1 : 0;
}

int Apps_Get(std::string_view id, App** out)
{
    App* app = g_Apps ? Find(*g_Apps, id) : nullptr;
    if (!app)
        return 1;
    if (out)
        *out = app;
    return 0;
}

int Apps_Unregister(App& app)
{
    if (g_Apps)
        LinkedList_Remove(g_Apps->list, &app);
    return 0;
}

void Apps_Work(Apps& apps, MonotonicMs now)
{
    for (App& app : apps.list)
        App_Work(app, now);
}

int Apps_JSONMessageReceived(Apps& apps, ComMessage& message, jansson_t* request, Json& data, MonotonicMs /*now*/)
{
    ComMessage_Print("Apps_JSONMessageReceived", message);

    const std::string_view method = message.method.Text();
    if (method == "enable" || method == "disable")
        return Switch(apps, method == "enable", request, data);

    if (method == "Discover")
        data = jansson_object();
    else if (method == "list")
        data = List(apps);
    return 0;
}
