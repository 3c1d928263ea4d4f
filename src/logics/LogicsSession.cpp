// How tools edit the apps: the methods of the engine's session, and its model among the virtual devices.

#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "devices/virtual/VirtualDevice.h"
#include "logics/Logics.h"
#include "wcom/ComMessage.h"

#include <algorithm>

namespace {

constexpr int64_t kRequestVersion = 1;

/// As it starts, it leaves the request unanswered.
struct Reply {
    int code = 0;
    Json data;
};

Reply Say(int code, std::string_view text)
{
    return {code, jansson_string(text)};
}

Reply Discover()
{
    return {0, jansson_object({{"uuid", OrvaCore_GetSetting("id")},
                               {"version", Logics::kVersion},
                               {"name", OrvaCore_GetSetting("name")},
                               {"area", OrvaCore_GetSetting("area")}})};
}

// Lists the apps from their file data. An app whose data lacks a name, a description or a hash is
// left out of the list, and the request still succeeds.
Reply GetOverviewData(const Logics& logics)
{
    Json apps = jansson_array();
    for (const LogicsApp& app : logics.apps) {
        // Has to live until the entry is built, since name, description and hash point into it.
        const Json document = LogicsApp_GetFileData(app);
        const char* name = JSON_getString(document, "file/name", nullptr);
        const char* description = JSON_getString(document, "file/description", nullptr);
        const jansson_t* hash = jansson_object_get(document, "hash");
        if (name && description && hash)
            Json_Append(apps, jansson_object(
                                  {{"uuid", app.uuid}, {"name", name}, {"description", description}, {"hash", hash}}));
    }
    return {0, jansson_object({{"apps", apps}})};
}

// Replies 1 for a new app, where `SetFileData` replies 0 for one that it has overwritten, so a
// tool can tell the two apart.
Reply CreateApp(Logics& logics, const uuid& id, const jansson_t* document)
{
    switch (Logics_CreateApplication(logics, id, document)) {
    case 0:
        return Say(1, "App created on disk");
    case -1:
        return Say(-4, "Failed to commit .save file!");
    case -2:
        return Say(-5, "Failed to save file to disk!");
    default:
        return Say(-5, "Failed to create app!");
    }
}

// Creates the app or replaces its document, depending on whether the uuid is loaded. Both the uuid
// and the file node are checked first, so a malformed request changes nothing.
Reply SetFileData(Logics& logics, const char* uuidText, const jansson_t* request)
{
    uuid id;
    if (!uuid_tryParse(id, uuidText))
        return Say(-3, "Failed to parse appUUID!");
    const jansson_t* document = jansson_object_get(request, "file");
    if (!jansson_is_object(document))
        return Say(-4, "Failed to read file node from json request!");

    LogicsApp* app = Logics_GetApplication(logics, id.text);
    if (!app)
        return CreateApp(logics, id, document);
    // The exact result goes to the log only; the tool gets one code for whatever went wrong. The
    // methods below do the same.
    if (const int result = LogicsApp_SetFileData(*app, document); result != 0) {
        wrintf("LogicsApp_SetFileData: %i", result);
        return Say(-5, "Failed to save file to disk!");
    }
    return Say(0, "App saved to disk");
}

Reply GetFileData(LogicsApp& app, const jansson_t* /*request*/)
{
    const Json document = LogicsApp_GetFileData(app);
    return document ? Reply{0, document} : Say(-4, "Failed to read app from disk!");
}

Reply Commit(LogicsApp& app, const jansson_t* /*request*/)
{
    if (const int result = LogicsApp_Commit(app); result != 0) {
        wrintf("LogicsApp_Commit: %i", result);
        return Say(-4, "Failed to commit .save file!");
    }
    return Say(0, "OK");
}

Reply Delete(LogicsApp& app, const jansson_t* /*request*/)
{
    // Nothing here reads `app` after this call.
    if (const int result = LogicsApp_Delete(app); result != 0) {
        wrintf("LogicsApp_Delete: %i", result);
        return Say(-4, "Failed to delete app!");
    }
    return Say(0, "OK");
}

Reply ReadSettings(LogicsApp& app, const jansson_t* /*request*/)
{
    const Json settings = LogicsApp_GetSettingsData(app);
    return settings ? Reply{0, settings} : Say(-5, "Failed to load file from disk!");
}

Reply WriteSettings(LogicsApp& app, const jansson_t* request)
{
    const jansson_t* settings = jansson_object_get(request, "data");
    if (!jansson_is_object(settings))
        return Say(-4, "No data node in request!");
    // Compares addresses, so the app has to be the very one that its owner lists under this uuid,
    // and not just another with the same uuid.
    if (!app.owner || Logics_GetApplication(*app.owner, app.uuid.text) != &app)
        return Say(-6, "No app found!");
    return LogicsApp_SetSettingsData(app, settings) == 0 ? Say(0, "OK") : Say(-7, "Failed to write data to disk!");
}

/// A method for an app that is loaded.
struct AppMethod {
    std::string_view name;
    Reply (*run)(LogicsApp& app, const jansson_t* request);
};

// Methods that `Serve` runs once it has found the app. The names are compared with the request's
// method, so they are part of the protocol.
constexpr AppMethod kAppMethods[] = {
    {"GetFileData", GetFileData}, {"Commit", Commit}, {"Delete", Delete}, {"RPD", ReadSettings}, {"WPD", WriteSettings},
};

// Goes from the general to the particular: methods that need no app, then whether the method is
// known, then version, uuid and app. `SetFileData` stays out of the table because its app may not
// exist yet.
Reply Serve(Logics& logics, std::string_view method, const jansson_t* request)
{
    if (method == "Discover")
        return Discover();
    if (method == "GetOverviewData")
        return GetOverviewData(logics);

    const AppMethod* appMethod = std::ranges::find(kAppMethods, method, &AppMethod::name);
    const bool isUpload = method == "SetFileData";
    // Comes before the version check, so an unknown method is logged and left unanswered, whatever
    // version the request has, instead of getting -1.
    if (!isUpload && appMethod == std::end(kAppMethods)) {
        wrintf("Logics_JSONMessageReceived: %.*s", PRINTF_VIEW(method));
        return {};
    }

    // A version that is absent or not an integer reads as 0, and so is refused like a wrong one.
    if (jansson_integer_value(jansson_object_get(request, "version")) != kRequestVersion)
        return Say(-1, "Unknown request version!");
    const char* uuidText = js_getString(request, "uuid");
    if (!uuidText)
        return Say(-2, "No uuid in request!");
    if (isUpload)
        return SetFileData(logics, uuidText, request);
    LogicsApp* app = Logics_GetApplication(logics, uuidText);
    // `appMethod` points into the table here: only an upload could get past the check above
    // without a match, and that has returned.
    return app ? appMethod->run(*app, request) : Say(-3, "Failed to find app!");
}

} // namespace

// Returns the reply's code and moves its content to `data`. A method that is not a string gives 0
// and leaves `data` as it was.
int Logics_JSONMessageReceived(Logics& logics, ComMessage& message, jansson_t* request, Json& data, MonotonicMs /*now*/)
{
    if (message.method.type != ComValue_Type::STRING)
        return 0;
    Reply reply = Serve(logics, message.method.Text(), request);
    data = std::move(reply.data);
    return reply.code;
}

// Returns 0 and sets `out` to the new app's device. Otherwise `out` is untouched: -3 for a uuid
// that does not parse, 1 when the app exists already, which is not overwritten as an upload would
// do, or the result of the failed creation.
int Logics_CreateHandle(Logics& logics, const VirtualModel& /*model*/, jansson_t* document, VirtualDevice*& out)
{
    uuid id;
    if (!uuid_tryParse(id, JSON_getString(document, "file/uuid", "")))
        return -3;
    if (Logics_GetApplication(logics, id.text))
        return 1;

    LogicsApp* app = nullptr;
    if (const int result = Logics_CreateApplication(logics, id, document, &app); result != 0)
        return result;
    out = app->device;
    return 0;
}

Json Logics_GetHandle(Logics& logics, std::string_view uuidText)
{
    const LogicsApp* app = Logics_GetApplication(logics, uuidText);
    // A copy, so that changes to the handle do not reach the document that the loaded app holds.
    return app ? jansson_deep_copy(app->document) : nullptr;
}

// Returns 0 when deleted, 1 when no such app is loaded, and -2 when the deletion fails.
int Logics_DestroyHandle(Logics& logics, std::string_view uuidText)
{
    LogicsApp* app = Logics_GetApplication(logics, uuidText);
    if (!app)
        return 1;
    if (const int result = LogicsApp_Delete(*app); result != 0) {
        wrintf("LogicsApp_Delete: %i", result);
        return -2;
    }
    return 0;
}
