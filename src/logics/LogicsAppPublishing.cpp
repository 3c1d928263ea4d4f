// What an app shows to the rest of the controller: its virtual device and its display.

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/LogicsApp.h"
#include "network/cloud/CloudClientNetwork.h"
#include "services/displays/Displays.h"

namespace {

/// Tells a display tool whose page this is. The keys become part of the app's document.
bool Label(jansson_t* display, LogicsApp& app)
{
    const ComValue& network = g_CloudNetwork ? g_CloudNetwork->networkID : g_OrvaCore.network;
    const Json labels = jansson_object({{"uuid", app.uuid},
                                        {"device", OrvaCore_GetSetting("name")},
                                        {"path", LogicsApp_GetFullName(app)},
                                        {"network", ComValue_ToString(network)},
                                        {"editable", false}});
    return jansson_update(labels, display) == 0;
}

} // namespace

void LogicsApp_CreateDevice(LogicsApp& app)
{
    if (app.parent || !g_VirtualManager)
        return;
    const Json data = jansson_object({{"type", LogicsApp::kDeviceType},
                                      {"id", app.uuid},
                                      {"model", LogicsApp::kDeviceModel},
                                      {"name", JSON_getString(app.document, "file/name", app.uuid.text)}});
    if (const int result = VirtualManager_CreateDevice(*g_VirtualManager, data, &app.device); result != 0) {
        wrintf("VirtualManager_CreateDevice failed: %i", result);
        app.device = nullptr; // One that exists already is another app's.
    }
}

void LogicsApp_RegisterDisplay(LogicsApp& app)
{
    jansson_t* display = JSON_getObject(app.document, "file/display");
    if (jansson_array_size(jansson_object_get(display, "list")) == 0)
        app.display = LogicsApp::Display::None;
    else if (const int result = Label(display, app) ? Displays_RegisterDisplay(g_Displays, display) : -1; result != 0)
        wrintf("Displays_RegisterDisplay: %i", result);
    else
        app.display = LogicsApp::Display::Registered;
}

void LogicsApp_UnregisterDisplay(LogicsApp& app)
{
    if (std::exchange(app.display, LogicsApp::Display::Pending) == LogicsApp::Display::Registered)
        Displays_UnregisterDisplay(g_Displays, JSON_getObject(app.document, "file/display"));
}
