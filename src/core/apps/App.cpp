#include "core/apps/App.h"

#include "Libs/File.h"
#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "network/cloud/CloudClientNetwork.h"

#include <cstdio>

namespace {

constexpr int kConfigVersion = 1;

std::string ConfigPath(const App& app)
{
    return Format("apps/%s/config.json", app.id.text);
}

/// Saves the settings with one key changed. After a failure they are as before, so that a retry saves again.
int SaveWith(App& app, std::string_view key, JsonItem item)
{
    Json changed = jansson_deep_copy(app.settings);
    Json_Set(changed, key, std::move(item));
    if (!changed)
        return -2;

    Json before = std::exchange(app.settings, std::move(changed));
    const int result = App_SaveConfig(app, false);
    if (result != 0)
        app.settings = std::move(before);
    return result;
}

/// Leaves a valid file, and destroys nothing that somebody may want back. Returns 0, or negative when it cannot.
int LoadOrRepairConfig(App& app)
{
    const int result = App_LoadConfig(app);
    if (result == 0)
        return 0;
    if (result > 0 && jansson_object_get(app.settings, "app"))
        return SaveWith(app, "enabled", app.enabled);
    if (result < 0 && File_SetAside(ConfigPath(app)) != 0)
        return -1;
    return App_SaveConfig(app, true);
}

void OpenSession(App& app)
{
    if (g_CloudNetwork &&
        CloudClientNetwork_OpenSession(*g_CloudNetwork, ComValue::Uuid(app.id), ComValue::UI8(0), {}, app.session) == 0)
        CloudClientSession_OnMessage(*app.session, Bind<App_MessageReceived>(app));
}

int SetEnabled(App* app, bool enabled, const char* operation)
{
    if (!app)
        return -1;
    if (app->enabled == enabled)
        return 0;

    printf("%s(%s): %s\r\n", operation, app->id.text, app->name.c_str());
    if (const int result = SaveWith(*app, "enabled", enabled); result != 0) {
        printf("%s(%s): Failed to save config.json > Errorcode = %i\r\n", operation, app->id.text, result);
        return -2;
    }
    app->enabled = enabled;
    return 0;
}

/// What the app accepts of `settings`, or of {} for null. None when it refuses them.
Json Configure(App& app, const jansson_t* settings)
{
    Json offered = settings ? jansson_deep_copy(settings) : jansson_object();
    return offered ? app.callbacks.configure(std::move(offered)) : nullptr;
}

Json ConfigReply(const App& app)
{
    Json reply = jansson_object({{"id", app.id}});
    if (const Json config = App_GetConfig(app))
        Json_Set(reply, "config", config);
    return reply;
}

int WriteConfig(App& app, const jansson_t* request, Json& data)
{
    const jansson_t* config = jansson_object_get(request, "config");
    if (!jansson_is_object(config))
        return -3;
    if (App_SetConfig(app, config) != 0)
        return -4;
    data = ConfigReply(app);
    return 0;
}

} // namespace

App::~App()
{
    App_Dispose(*this);
}

int App_Initialize(App& app, std::string_view id, std::string_view name, std::string_view icon, bool enabled)
{
    if (uuid_Parse(app.id, id) != 0)
        return -1;
    app.name = name.substr(0, App::kMaxNameLength);
    app.icon = icon.substr(0, App::kMaxIconLength);
    app.enabled = enabled;

    // Without the folder, saving fails next.
    std::ignore = Folder_Create(Folder_Join("apps", app.id.text));
    if (const int result = LoadOrRepairConfig(app); result != 0) {
        printf("App_Initialize(%s): Failed to save config.json > Errorcode = %i\r\n", app.id.text, result);
        app.settings = nullptr;
        return -2;
    }

    OpenSession(app);
    printf("App_Initialize(%s): %s (started: %s)\r\n", app.id.text, app.name.c_str(), app.started ? "True" : "False");
    return 0;
}

int App_InitializePtr(std::string_view id, std::string_view name, std::string_view icon, bool enabled, Owned<App>& out)
{
    auto app = MakeOwned<App>();
    if (!app)
        return -1;
    if (const int result = App_Initialize(*app, id, name, icon, enabled); result != 0) {
        printf("App_InitializePtr: Failed to initialize App. Errorocode: %i\r\n", result);
        return -2;
    }
    out = std::move(app);
    return 0;
}

void App_Dispose(App& app)
{
    if (!app.settings)
        return;
    printf("App_Dispose(%s): %s\r\n", app.id.text, app.name.c_str());
    App_Stop(app);
    if (app.session)
        CloudClientNetwork_CloseSession(*app.session->network, *app.session);
    app.settings = nullptr;
    app.ReleaseWatchers();
}

void App_DisposePtr(Owned<App>& app)
{
    DisposePtr<App_Dispose>(app);
}

int App_LoadConfig(App& app)
{
    jansson_error_t error{};
    Json loaded = jansson_load_file(ConfigPath(app).c_str(), &error);
    if (!jansson_is_object(loaded)) {
        printf("App_LoadConfig(%s): Failed to load config.json > %s\r\n", app.id.text, error.text);
        return -1;
    }
    if (const int version = JSON_getInt(loaded, "version", kConfigVersion); version != kConfigVersion) {
        printf("App_LoadConfig(%s): Unknown version > %i\r\n", app.id.text, version);
        return -2;
    }
    app.settings = std::move(loaded);

    JsonPathStatus status{};
    app.enabled = JSON_getBool(app.settings, "enabled", app.enabled, &status);
    return status == JsonPathStatus::Found ? 0 : 1;
}

int App_SaveConfig(App& app, bool rebuild)
{
    if (rebuild || !app.settings)
        app.settings =
            jansson_object({{"version", kConfigVersion}, {"enabled", app.enabled}, {"app", jansson_object()}});

    if (const int result = jansson_dump_file(app.settings, ConfigPath(app).c_str()); result != 0) {
        printf("App_SaveConfig(%s): Failed to save config.json > Errorcode = %i\r\n", app.id.text, result);
        return -2;
    }
    return 0;
}

Json App_GetConfig(const App& app)
{
    jansson_t* config = jansson_object_get(app.settings, "app");
    return jansson_is_object(config) ? Json::Share(config) : nullptr;
}

int App_SetConfig(App& app, const jansson_t* settings)
{
    if (!app.callbacks.configure)
        return -1;

    const JsonText oldText = jansson_dumps(App_GetConfig(app));
    printf("old_config: %s\r\n", oldText.c_str());

    const Json accepted = Configure(app, settings);
    if (!accepted) {
        wrintf("Failed to configure app %s!", app.id.text);
        return -2;
    }

    const JsonText newText = jansson_dumps(accepted);
    printf("new_config: %s\r\n", newText.c_str());
    if (oldText && oldText.view() == newText.view()) {
        puts("no change in config!\r");
        return 1;
    }

    if (const int result = SaveWith(app, "app", accepted); result != 0) {
        wrintf("Failed to save app config! Errorcode: %i", result);
        Configure(app, App_GetConfig(app)); // The service must not act on settings that the tool hears have failed.
        return -3;
    }
    return 0;
}

int App_Enable(App* app)
{
    return SetEnabled(app, true, "App_Enable");
}

int App_Disable(App* app)
{
    return SetEnabled(app, false, "App_Disable");
}

int App_Start(App& app)
{
    if (app.started)
        return 1;

    // Settings that are refused, or cannot be saved, do not keep a service down.
    std::ignore = App_SetConfig(app, App_GetConfig(app));

    if (const int result = app.callbacks.start(); result != 0) {
        printf("App_Work(%s): Failed to start > Errorcode = %i\r\n", app.id.text, result);
        return -1;
    }
    app.started = true;
    return 0;
}

int App_Stop(App& app)
{
    if (!app.started)
        return 1;
    if (const int result = app.callbacks.stop(); result != 0) {
        printf("App_Work(%s): Failed to stop > Errorcode = %i\r\n", app.id.text, result);
        return -1;
    }
    app.started = false;
    return 0;
}

void App_Work(App& app, MonotonicMs now)
{
    if (!app.enabled)
        App_Stop(app);
    else if (App_Start(app) >= 0)
        app.callbacks.work(now);
}

int App_MessageReceived(App& app, ComMessage& message, jansson_t* request, Json& data, MonotonicMs /*now*/)
{
    if (message.method.IsString("read_config")) {
        data = ConfigReply(app);
        return 0;
    }
    if (message.method.IsString("write_config"))
        return WriteConfig(app, request, data);
    return app.callbacks.message_received(message, request, data);
}
