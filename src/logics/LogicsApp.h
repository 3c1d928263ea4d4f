#pragma once

#include "Libs/Weak.h"
#include "core/worker/StateMachineTask.h"
#include "logics/LogicsBlock.h"

#include <optional>
#include <string>
#include <vector>

struct Logics;
struct VirtualDevice;

/// One user program of function blocks. A top-level app lives in a ".wlogic" file and runs on a task of its own; a
/// child app is the content of an inline page, and is worked by that block.
struct LogicsApp {
    static constexpr double kDefaultPulseIntervalS = 1.0;
    static constexpr double kDefaultStorageIntervalS = 60.0;
    static constexpr const char* kDeviceType = "process";
    static constexpr const char* kDeviceModel = "Logics";
    static constexpr std::string_view kFileExtension = ".wlogic";

    /// `Pending` until a pass has registered the document's display, or found that it has none.
    enum class Display : uint8_t { Pending, None, Registered };

    /// Keys in ascending order, each with a position in the list that is indexed. Of equal keys the first comes first.
    template <class Key>
    using Index = std::vector<std::pair<Key, uint32_t>>;

    Logics* owner = nullptr;     ///< Null once disposed.
    LogicsApp* parent = nullptr; ///< Of a child app.
    std::string path;            ///< Empty for a child app, and for a new one that has not been given a file.
    ::uuid uuid;
    bool hasUuid = false; ///< Given by its file's name, the request that made it or its first read; kept from then on.
    std::string name = "NotSetYet";
    std::string fullName; ///< Empty until asked for.
    Json document;
    Json settings; ///< The settings file; for a child app, the settings entry of its page.

    Weak<VirtualDevice> device; ///< Holds the virtual points of its blocks, and outlasts a reload. May be null.
    Display display = Display::Pending;

    int pulseCount = 0;
    double pulseIntervalS = kDefaultPulseIntervalS;
    double nextPulse = 0;
    double storageIntervalS = kDefaultStorageIntervalS;
    bool enabled = false; ///< As the document says. An app runs either way.
    bool importingTemplate = false;

    std::vector<Owned<LogicsBlock>> blocks; ///< In file order, which is the order of work.
    std::vector<LogicsInstance*> instances; ///< Theirs, in the same order.
    Index<uint32_t> blocksById;
    Index<std::string_view> settingsByUuid;
    TaskHandle task;

    ~LogicsApp();
};

/// What an app is made from: a path, or else a document.
struct LogicsAppSource {
    std::string_view path;
    const jansson_t* document = nullptr; ///< Shared, not copied.
    const jansson_t* settings = nullptr; ///< Shared. With a path, the settings file takes its place.
    LogicsApp* parent = nullptr;
    std::string_view name;      ///< Until the document is read.
    const ::uuid* id = nullptr; ///< To run under, whatever the document names. A file named by a uuid gives its own.
};

// Life cycle.

/// Makes the app and its blocks, and starts a top-level one. Returns 0; -1 without memory; -2 when the file cannot be
/// loaded; -3 when the document is refused; -5 when an imported template cannot be saved; -6 without a task; -7 when
/// the engine runs another top-level app under the same uuid.
[[nodiscard]] int LogicsApp_Initialize(Logics& owner, const LogicsAppSource& source, Owned<LogicsApp>& out);
void LogicsApp_Dispose(LogicsApp& app);

/// Withdraws the display, disposes the blocks, first to last, and drops the document.
void LogicsApp_Unload(LogicsApp& app);

/// Makes all blocks anew from the file. Returns 0; -2 when it cannot be loaded and -3 when it is refused, and the old
/// blocks then run on; -4 when an imported template cannot be saved.
[[nodiscard]] int LogicsApp_Reload(LogicsApp& app);

/// As `LogicsApp_Reload`, and the new blocks get `settings`.
[[nodiscard]] int LogicsApp_Reload(LogicsApp& app, Json settings);

/// One pass at a time of the steady clock. It carries a pulse when one is due; missed pulses are not made up for.
void LogicsApp_TaskWork(LogicsApp& app, MonotonicMs now);

/// Works every block, in file order, and registers a display that is pending. `now` is in seconds.
void LogicsApp_Work(LogicsApp& app, double now, int pulse);

/// The names of the enclosing apps and its own, joined by "/". Valid until the app is unloaded.
const char* LogicsApp_GetFullName(LogicsApp& app);

// Publishing.

/// Does nothing for a child app or without a manager. After a failure, which is logged, the app has no device.
void LogicsApp_CreateDevice(LogicsApp& app);

/// Offers "file/display" to display tools, if its "list" holds anything. After a refusal it stays pending.
void LogicsApp_RegisterDisplay(LogicsApp& app);
void LogicsApp_UnregisterDisplay(LogicsApp& app);

// The document.

/// What `LogicsApp_Read` returns for an imported template, which has become an app of its own.
inline constexpr int kLogicsAppNeedsSave = 2;

/// Loads the app's file into `document`. Returns 0; -1 on a JSON error; -2 when nothing was loaded for another reason.
[[nodiscard]] int LogicsApp_Load(const LogicsApp& app, Json& document);

/// Whether `LogicsApp_Read` would take `document`: 0, or its negative code. Changes nothing.
[[nodiscard]] int LogicsApp_Check(const LogicsApp& app, const jansson_t* document);

/// The uuid that the last name of `path` is made of, when that name is a uuid followed by ".wlogic".
[[nodiscard]] std::optional<::uuid> LogicsApp_ParseFileName(std::string_view path);

/// Makes the document's "file/uuid" name the app, unless it does already. Returns false without memory or "file".
[[nodiscard]] bool LogicsApp_WriteUuid(const LogicsApp& app, jansson_t* document);

/// Takes the identity and the intervals from the app's document. An app that has a uuid already keeps it, and writes
/// it into "file/uuid" when the document names another one or none; an imported template gets a new one. Returns 0;
/// `kLogicsAppNeedsSave`; -1 without a document; -2 for an unknown version; -3 when a top-level app lacks "file"; -4
/// when an enabled app lacks "block".
[[nodiscard]] int LogicsApp_Read(LogicsApp& app);

/// Raises the document's version, renews its hash and writes it under the name of the app's uuid, in the folder where
/// it is. Returns 0; -1 without "file" or when the write fails; -6 when the path has no folder.
[[nodiscard]] int LogicsApp_Save(LogicsApp& app);

// The blocks. Where several match, the first in file order is found; where none does, the result is null.

/// Makes the blocks of the document. One that fails is left out.
void LogicsApp_ReadBlocks(LogicsApp& app);

/// Points the inputs that the block's JSON lists at their producers' outputs. It may be repeated, during a pass too.
void LogicsApp_ConnectBlock(LogicsApp& app, LogicsBlock& consumer);
void LogicsApp_ConnectBlocks(LogicsApp& app);

LogicsBlock* LogicsApp_GetBlock(const LogicsApp& app, uint32_t id);
LogicsBlock* LogicsApp_GetBlockByUUID(const LogicsApp& app, std::string_view uuidText);

/// By the constant "Name". `LogicsBlock_GetRecord` leads on to the type's record.
LogicsBlock* LogicsApp_GetBlockByTypeAndName(const LogicsApp& app, uint32_t type, std::string_view name);

/// A block's entry in the settings, as they were when the blocks were made.
const jansson_t* LogicsApp_GetBlockSettings(const LogicsApp& app, std::string_view uuidText);

/// The object in a block's storage file, or none.
[[nodiscard]] Json LogicsApp_GetBlockStorage(const LogicsApp& app, const uuid& block);

/// Returns 0; -1 when the file cannot be written.
[[nodiscard]] int LogicsApp_SetBlockStorage(const LogicsApp& app, const uuid& block, const jansson_t* storage);

// Editing. A new version waits beside the app's file as ".save" until it is committed.

/// The waiting version, else the app's file as it is on disk, else none.
[[nodiscard]] Json LogicsApp_GetFileData(const LogicsApp& app);

/// Makes `document` the waiting version; the running app does not change. A `path` becomes the app's path.
/// Returns 0; 1 when the app has no path; -1 when the write fails.
[[nodiscard]] int LogicsApp_SetFileData(LogicsApp& app, const jansson_t* document, std::string_view path = {});

/// Removes the waiting version, if there is one.
void LogicsApp_DiscardFileData(const LogicsApp& app);

/// Puts the waiting version in place, naming the app's uuid in its "file/uuid", keeps a dated copy of the old one, and
/// reloads. Returns 0; -1 when none can be loaded; -2 when it lacks "hash"; -3 without memory; -4 when it cannot be
/// written; -5 when it is refused; -6 when it cannot be put in place. So far the files and the running app are as they
/// were. Returns -7 when the reload fails.
[[nodiscard]] int LogicsApp_Commit(LogicsApp& app);

/// Renames the file to a dated copy, and removes the app from the engine, which frees it.
/// Returns 0; -1 when the rename fails, and nothing has changed.
[[nodiscard]] int LogicsApp_Delete(LogicsApp& app);

/// None for a child app, and without a settings file.
[[nodiscard]] Json LogicsApp_GetSettingsData(LogicsApp& app);

/// Writes the settings file and reloads. Returns 0; -1 for a child app; -2 when the write fails; -3 when loading
/// fails; -4 when the app's file is refused; -5 when an imported template cannot be saved.
[[nodiscard]] int LogicsApp_SetSettingsData(LogicsApp& app, const jansson_t* settings);

/// The settings file beside the app's file.
[[nodiscard]] std::string LogicsApp_GetSettingsPath(const LogicsApp& app);
