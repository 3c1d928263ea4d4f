// The files beside an app's file: the waiting version, the dated copies and the settings.

#include "Libs/Format.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "logics/Logics.h"

namespace {

std::string WaitingPath(const LogicsApp& app)
{
    return Format("%s.save", app.path.c_str());
}

uint32_t TimeStamp()
{
    return static_cast<uint32_t>(SystemTime());
}

/// For a file that may well be missing, and does no harm if it stays.
void Discard(const std::string& path)
{
    std::ignore = File_Remove(path);
}

Json LoadWaitingVersion(const LogicsApp& app)
{
    const std::string path = WaitingPath(app);
    jansson_error_t error{};
    Json document = jansson_load_file(path.c_str(), &error);
    if (!document)
        std::printf("Failed to read \"%s\" for commit! Error %i in line: %i > %s\r\n", path.c_str(),
                    jansson_error_code(error), error.line, error.text);
    return document;
}

/// The old version is copied aside, not moved, so that a power cut at any moment leaves an app file.
bool ReplaceFile(const LogicsApp& app, const std::string& replacement)
{
    const std::string copy = Format("%s.%u.commit", app.path.c_str(), TimeStamp());
    const bool isNewApp = !File_Exist(app.path);
    if (!isNewApp && File_Copy(app.path, copy) != 0)
        return false;
    if (File_Rename(replacement, app.path) == 0)
        return true;
    if (!isNewApp)
        Discard(copy);
    return false;
}

/// The part of a commit that concerns the files, with its codes.
int InstallWaitingVersion(const LogicsApp& app)
{
    const Json document = LoadWaitingVersion(app);
    if (!document)
        return -1;
    jansson_t* hash = jansson_object_get(document, "hash");
    if (!jansson_is_object(hash))
        return -2;
    if (jansson_object_set(hash, "s", false) != 0)
        return -3;
    if (LogicsApp_Check(app, document) != 0)
        return -5;
    // A version read from another app, or one that names none, still names this one on disk.
    if (!LogicsApp_WriteUuid(app, document))
        return -3;

    const std::string replacement = Format("%s.tmp", app.path.c_str());
    if (jansson_dump_file(document, replacement.c_str()) != 0)
        return -4;
    if (!ReplaceFile(app, replacement)) {
        Discard(replacement);
        return -6;
    }
    LogicsApp_DiscardFileData(app);
    return 0;
}

} // namespace

Json LogicsApp_GetFileData(const LogicsApp& app)
{
    if (app.path.empty())
        return nullptr;
    Json waiting = jansson_load_file(WaitingPath(app).c_str());
    return waiting ? waiting : jansson_load_file(app.path.c_str());
}

int LogicsApp_SetFileData(LogicsApp& app, const jansson_t* document, std::string_view path)
{
    if (!path.empty())
        app.path = path;
    if (app.path.empty())
        return 1;

    // After a failed write no older version may be left waiting for a commit that is meant for this one.
    LogicsApp_DiscardFileData(app);
    return jansson_dump_file(document, WaitingPath(app).c_str());
}

void LogicsApp_DiscardFileData(const LogicsApp& app)
{
    Discard(WaitingPath(app));
}

int LogicsApp_Commit(LogicsApp& app)
{
    std::printf("LogicsApp_Commit(%s): \"%s\";\r\n", app.uuid.text, app.path.c_str());
    if (const int result = InstallWaitingVersion(app); result != 0)
        return result;
    return LogicsApp_Reload(app) == 0 ? 0 : -7;
}

int LogicsApp_Delete(LogicsApp& app)
{
    std::printf("LogicsApp_Delete(%s): \"%s\";\r\n", app.uuid.text, app.path.c_str());
    if (File_Rename(app.path, Format("%s.%u.delete", app.path.c_str(), TimeStamp())) != 0)
        return -1;
    LogicsApp_DiscardFileData(app);

    const Owned<LogicsApp> removed = Logics_RemoveApplication(*app.owner, app);
    LogicsApp_Dispose(app);
    return 0;
}

Json LogicsApp_GetSettingsData(LogicsApp& app)
{
    if (app.parent)
        return nullptr;
    if (!app.settings && !app.path.empty())
        app.settings = jansson_load_file(LogicsApp_GetSettingsPath(app).c_str());
    return app.settings;
}

int LogicsApp_SetSettingsData(LogicsApp& app, const jansson_t* settings)
{
    if (app.parent)
        return -1;
    const std::string path = LogicsApp_GetSettingsPath(app);
    if (const int result = app.path.empty() ? -1 : jansson_dump_file(settings, path.c_str()); result != 0) {
        wrintf("jansson_dump_file(%s): %i", path.c_str(), result);
        return -2;
    }

    // Read back, so that the blocks get just what they would get after a restart.
    Json stored = jansson_load_file(path.c_str());
    if (!stored)
        return -3;
    const int reloaded = LogicsApp_Reload(app, std::move(stored));
    return reloaded == 0 ? 0 : reloaded - 1; // The same three failures, one step later.
}

std::string LogicsApp_GetSettingsPath(const LogicsApp& app)
{
    return Format("%s.settings", app.path.c_str());
}
