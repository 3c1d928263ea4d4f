#include "core/CoreConfigFile.h"

#include "Libs/File.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"

#include <cstdio>

namespace {

Json DefaultSettings()
{
    if (g_OrvaCore.network.type != ComValue_Type::UUID) {
        uuid network;
        uuid_Generate(network);
        g_OrvaCore.network = ComValue::Uuid(network);
    }
    return jansson_object({
        {"version", 1},
        {"id", ComID_ToString(g_OrvaCore.deviceID)},
        {"network", ComValue_ToString(g_OrvaCore.network)},
        {"name", "QOX01"},
        {"area", ""},
        {"rights", kOrvaDefaultRights},
        {"location", ""},
    });
}

// Each check of a loaded file returns whether the file is to be written again.

bool CheckID()
{
    const std::string_view id = ComID_ToString(g_OrvaCore.deviceID);
    if (OrvaCore_GetSetting("id") == id)
        return false;
    puts("Warning! Device ID in config.json does not match the current device ID!\r");
    return jansson_object_set(g_OrvaCore.settings, "id", id) == 0;
}

/// An invalid network is not replaced: a new one would silently take the controller out of its site.
bool CheckNetwork()
{
    const char* text = OrvaCore_GetSetting("network");
    printf("Network: \"%s\"\r\n", text);
    const int result = ComValue_Parse(text, &g_OrvaCore.network);
    if (result > 0)
        return false;
    wrintf("Warning! Not a valid network id! (%i)\r\n", result);
    return true;
}

bool CheckRights()
{
    return *OrvaCore_GetSetting("rights") == '\0' &&
           jansson_object_set(g_OrvaCore.settings, "rights", kOrvaDefaultRights) == 0;
}

void LoadAndRepair()
{
    bool rewrite = false;
    bool writable = true;

    g_OrvaCore.settings = jansson_load_file(kCoreConfigPath);
    if (!jansson_is_object(g_OrvaCore.settings)) {
        g_OrvaCore.settings = DefaultSettings();
        writable = File_SetAside(kCoreConfigPath) == 0; // It may be the only record of the site's network and rights.
        rewrite = true;
        if (writable)
            OrvaCore_WriteConfig();
    }

    for (const auto check : {CheckID, CheckNetwork, CheckRights})
        rewrite |= check();

    printf("%s\r\n", jansson_dumps(g_OrvaCore.settings).c_str());
    if (rewrite && writable)
        OrvaCore_WriteConfig();
}

} // namespace

int OrvaCore_ReadConfig(jansson_t** out)
{
    if (!out || !g_OrvaCore.settings)
        LoadAndRepair();
    if (out)
        *out = g_OrvaCore.settings;
    return 0;
}

int OrvaCore_WriteConfig(const jansson_t* settings)
{
    if (settings)
        g_OrvaCore.settings = Json::Share(settings);
    else if (!g_OrvaCore.settings)
        g_OrvaCore.settings = DefaultSettings();
    if (!g_OrvaCore.settings)
        return -1;

    puts("Writing config to file...\r");
    printf("Data: %s\r\n", jansson_dumps(g_OrvaCore.settings).c_str());
    if (const int result = jansson_dump_file(g_OrvaCore.settings, kCoreConfigPath); result != 0) {
        printf("jansson_dump_file: %i\r\n", result);
        return -2;
    }
    return 0;
}

int OrvaCore_UpdateConfig(const jansson_t* update)
{
    if (!update) {
        puts("OrvaCore_UpdateConfig: _Config is NULL\r");
        return -1;
    }

    const Json merged = jansson_deep_copy(g_OrvaCore.settings);
    printf("Original: %s\r\n", jansson_dumps(merged).c_str());
    printf("Update: %s\r\n", jansson_dumps(update).c_str());
    if (_OrvaCore_UpdateConfigNode(update, merged) != 0)
        return -1;
    printf("New: %s\r\n", jansson_dumps(merged).c_str());
    return OrvaCore_WriteConfig(merged);
}

int _OrvaCore_UpdateConfigNode(const jansson_t* source, jansson_t* target)
{
    return jansson_update(source, target);
}
