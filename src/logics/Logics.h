#pragma once

#include "Libs/LinkedList.h"
#include "logics/LogicsApp.h"

struct ComMessage;
struct VirtualModel;
struct wComSession;

/// The logic engine: its folders, its settings and the top-level apps. Under the root it keeps
///
///     settings.json
///     apps/<app uuid>.wlogic      each with its side files
///     storage/<block uuid>.json
struct Logics {
    static constexpr int64_t kVersion = 4; ///< Of the settings, and as tools are told.

    std::string root;
    std::string storageFolder;
    LogicsBlockTypes blockTypes = nullptr;
    Weak<wComSession> session; ///< Null without a cloud network.
    Weak<VirtualModel> model;  ///< Null without a manager of virtual devices.
    Json settings;
    TaskHandle task;
    OwnedList<LogicsApp> apps;

    ~Logics();
};

/// Makes the folders, repairs the settings and starts every app that loads. Returns 0; -1 without memory; -2, -3 or
/// -4 when the root, the app folder or the storage folder cannot be made; -5 when the session is refused; -6 without a
/// task; -7 when the apps cannot be looked for.
[[nodiscard]] int Logics_Initialize(std::string_view root, LogicsBlockTypes blockTypes, Owned<Logics>& out);
void Logics_Dispose(Logics& logics);

/// The engine's own turn. Each app has a task of its own, which leaves nothing to do here.
void Logics_Work(Logics& logics, MonotonicMs now);

// The apps.

/// Starts every ".wlogic" file of the app folder; one that fails is reported and skipped.
/// Returns 0; -2 when the folder cannot be made.
[[nodiscard]] int Logics_LoadApplications(Logics& logics);

/// Makes an app and adds it to the engine, which owns it. Returns 0; -1.
[[nodiscard]] int Logics_LoadApplication(Logics& logics, const LogicsAppSource& source, LogicsApp** out = nullptr);

/// Makes a new app from a tool's document, and gives it the file that `id` names. It runs under `id`, which is written
/// into the document's "file/uuid" in place of any other. Returns 0; -1 when the commit fails; -2 when the write
/// fails; -3 when the app cannot be made, which is also the case when an app runs under `id` already. After a failure
/// the document does not run.
[[nodiscard]] int Logics_CreateApplication(Logics& logics, const uuid& id, const jansson_t* document,
                                           LogicsApp** out = nullptr);

/// The first app with that uuid, or null.
LogicsApp* Logics_GetApplication(const Logics& logics, std::string_view uuidText);

/// Hands the app over, still running; it ends when the result is dropped. Empty when the engine does not hold it.
Owned<LogicsApp> Logics_RemoveApplication(Logics& logics, const LogicsApp& app);

// Remote editing.

/// The handler of the session, whose channels are STRING(WLOG) and STRING(HNDL). It serves "Discover" and
/// "GetOverviewData", and for {"version": 1, "uuid": <app>} the methods "GetFileData", "SetFileData", "Commit",
/// "Delete", and "RPD" and "WPD", which read and write the block settings.
int Logics_JSONMessageReceived(Logics& logics, ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);

// The operations of the engine's `VirtualModel`.

/// Returns as `Logics_CreateApplication`; 1 when the app exists; -3 too when "file/uuid" is no uuid.
int Logics_CreateHandle(Logics& logics, const VirtualModel& model, jansson_t* document, VirtualDevice*& out);

/// A copy of the document that the app runs, or none.
Json Logics_GetHandle(Logics& logics, std::string_view uuidText);

/// Returns 0; 1 when there is no such app; -2 when it cannot be deleted.
int Logics_DestroyHandle(Logics& logics, std::string_view uuidText);

// The settings file.

/// Returns as `Logics_LoadDocument`.
[[nodiscard]] int Logics_Load(Logics& logics);

/// Returns 0; -1 when nothing is loaded; -2 for an unknown version.
[[nodiscard]] int Logics_Read(const Logics& logics);

/// Returns 0; 1 when the file cannot be written.
[[nodiscard]] int Logics_Save(const Logics& logics);

/// Loads one of the engine's files and prints why when it cannot. Returns 0; -1 on a JSON error, which a missing file
/// is too; -2 when nothing was loaded for another reason.
[[nodiscard]] int Logics_LoadDocument(const char* path, Json& document);
