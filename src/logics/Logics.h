#pragma once

#include "Libs/LinkedList.h"
#include "logics/LogicsApp.h"

/// The logic engine: its folders, its settings and the top-level apps. Under the root it keeps
///
///     settings.json
///     apps/<app uuid>.wlogic      each with its side files
///     storage/<block uuid>.json
struct Logics {
    std::string root;
    std::string storageFolder;
    LogicsBlockTypes blockTypes = nullptr;
    Json settings;
    TaskHandle task;
    OwnedList<LogicsApp> apps;

    ~Logics();
};

/// Makes the folders, repairs the settings and starts every app that loads. Returns 0; -1 without memory; -2, -3 or
/// -4 when the root, the app folder or the storage folder cannot be made; -6 without a task; -7 when the apps cannot
/// be looked for.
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

/// The first app with that uuid, or null.
LogicsApp* Logics_GetApplication(const Logics& logics, std::string_view uuidText);

/// Hands the app over, still running; it ends when the result is dropped. Empty when the engine does not hold it.
Owned<LogicsApp> Logics_RemoveApplication(Logics& logics, const LogicsApp& app);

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
