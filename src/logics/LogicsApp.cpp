// The life cycle of an app, and its passes.

#include "logics/LogicsApp.h"

#include "Libs/Format.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/Logics.h"

#include <climits>

namespace {

/// Tools and the engine find a top-level app by its uuid alone, so a second one under the same uuid could never be
/// reached, edited or deleted.
bool IsTaken(const LogicsApp& app)
{
    return !app.parent && Logics_GetApplication(*app.owner, app.uuid.text);
}

int Start(LogicsApp& app, const uuid* id)
{
    // Its file is found by that name, so a document copied from another app cannot make it run as that one.
    std::optional<::uuid> given = LogicsApp_ParseFileName(app.path);
    if (!given && id)
        given = *id;
    if (given) {
        app.uuid = *given;
        app.hasUuid = true;
    }

    if (!app.path.empty()) {
        app.settings = jansson_load_file(LogicsApp_GetSettingsPath(app).c_str());
        if (LogicsApp_Load(app, app.document) != 0) {
            wrintf("Failed to load Logics application \"%s\"!", app.path.c_str());
            return -2;
        }
    }

    const int read = LogicsApp_Read(app);
    if (read < 0) {
        wrintf("Failed to read Logics application \"%s\"! Errorcode: %i", app.path.c_str(), read);
        return -3;
    }
    if (IsTaken(app)) {
        wrintf("Logics application \"%s\" is left out: %s runs already", app.path.c_str(), app.uuid.text);
        return -7;
    }

    LogicsApp_CreateDevice(app);
    LogicsApp_ReadBlocks(app);
    LogicsApp_ConnectBlocks(app);

    if (const int saved = read == kLogicsAppNeedsSave ? LogicsApp_Save(app) : 0; saved != 0) {
        wrintf("Failed to save Logics application! Errorcode: %i", saved);
        return -5;
    }

    if (app.parent)
        return 0;
    app.task = StateMachineWorker_CreateTask<LogicsApp_TaskWork>(app, "LogicsApp", app.path);
    return app.task ? 0 : -6;
}

int NextPulse(LogicsApp& app, double now)
{
    if (now < app.nextPulse)
        return kNoPulse;
    app.nextPulse = now + app.pulseIntervalS;
    app.pulseCount = app.pulseCount == INT_MAX ? 1 : app.pulseCount + 1;
    return app.pulseCount;
}

} // namespace

LogicsApp::~LogicsApp()
{
    LogicsApp_Dispose(*this);
}

int LogicsApp_Initialize(Logics& owner, const LogicsAppSource& source, Owned<LogicsApp>& out)
{
    Owned<LogicsApp> app = MakeOwned<LogicsApp>();
    if (!app)
        return -1;
    app->owner = &owner;
    app->parent = source.parent;
    app->path = source.path;
    app->document = Json::Share(source.document);
    app->settings = Json::Share(source.settings);
    app->enabled = source.parent != nullptr;
    if (!source.name.empty())
        app->name = source.name;

    const int result = Start(*app, source.id);
    if (result == 0)
        out = std::move(app);
    return result;
}

void LogicsApp_Dispose(LogicsApp& app)
{
    if (!app.owner)
        return;
    std::printf("LogicsApp_Dispose(%s);\r\n", app.path.c_str());
    LogicsApp_Unload(app);
    VirtualManager_DestroyDevice(app.device);
    app.task.Reset();
    app.settings = nullptr;
    app.owner = nullptr;
}

void LogicsApp_Unload(LogicsApp& app)
{
    LogicsApp_UnregisterDisplay(app);
    app.instances.clear();

    // No record is freed until all are disposed, so a block may still look its neighbours up while it goes.
    for (const Owned<LogicsBlock>& block : app.blocks)
        LogicsBlock_Dispose(*block);
    app.blocks.clear();
    app.blocksById.clear();
    app.settingsByUuid.clear();
    app.fullName.clear();
    app.document = nullptr;
}

int LogicsApp_Reload(LogicsApp& app)
{
    return LogicsApp_Reload(app, app.settings);
}

int LogicsApp_Reload(LogicsApp& app, Json settings)
{
    // The running blocks go only once there is something to replace them with.
    Json document;
    if (LogicsApp_Load(app, document) != 0)
        return -2;
    if (LogicsApp_Check(app, document) != 0)
        return -3;

    LogicsApp_Unload(app);
    app.document = std::move(document);
    app.settings = std::move(settings);
    const int read = LogicsApp_Read(app);
    LogicsApp_ReadBlocks(app);
    LogicsApp_ConnectBlocks(app);

    if (const int saved = read == kLogicsAppNeedsSave ? LogicsApp_Save(app) : 0; saved != 0) {
        wrintf("LogicsApp_Save: %i", saved);
        return -4;
    }
    return 0;
}

void LogicsApp_TaskWork(LogicsApp& app, MonotonicMs now)
{
    const double seconds = static_cast<double>(now) / 1000.0;
    LogicsApp_Work(app, seconds, NextPulse(app, seconds));
}

void LogicsApp_Work(LogicsApp& app, double now, int pulse)
{
    for (LogicsInstance* instance : app.instances) {
        if (instance->workThrough) [[unlikely]]
            LogicsBlock_Work(*instance->workThrough, now, pulse);
        else
            instance->Work(now, pulse);
    }
    if (app.display == LogicsApp::Display::Pending)
        LogicsApp_RegisterDisplay(app);
}

const char* LogicsApp_GetFullName(LogicsApp& app)
{
    if (app.fullName.empty())
        app.fullName = app.parent ? Format("%s/%s", LogicsApp_GetFullName(*app.parent), app.name.c_str()) : app.name;
    return app.fullName.c_str();
}
