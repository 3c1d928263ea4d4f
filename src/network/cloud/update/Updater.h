#pragma once

#include "Libs/JSON/Jansson.h"
#include "network/SimpleHTTPClient.h"

/// Keeps the program current: lists the builds on the download server, fetches a newer or a pinned one, checks it
/// against its published MD5 and that it is a program for this machine, puts it in place of the program file and asks
/// for a reboot.
///
/// The server publishes no signature, so its certificate is all that vouches for a build: no request is made to a
/// "url" that is not HTTPS.
///
/// Its settings:
///     "url"       the base of the build lists
///     "channel"   the release channel
///     "release"   the build to install, an older one too; 0 follows the newest
///     "interval"  the seconds between two lists, and after a pinned build has failed, before it is tried again
struct Updater {
    enum class State : uint32_t {
        Idle = 0,
        Listing = 1,
        Listed = 2,
        Downloading = 3,
        Downloaded = 4,
        Validating = 5,
        Validated = 6,
        Replacing = 7,
        Replaced = 8,
        Rebooting = 9, ///< Final.
        Failed = 10,
    };

    Callback<int()> onFailure;
    TaskHandle task;
    Json settings;
    State state = State::Idle;
    bool listed = false;           ///< Since this start, or since another folder was set.
    MonotonicMs lastList = 0;      ///< When the last list was asked for, and again when it came, whatever it gave.
    uint32_t newestBuild = 0;      ///< Of the last list; 0 for none.
    uint32_t downloadingBuild = 0; ///< From the download until it is installed or has failed; 0 for none.
    uint32_t downloadedBuild = 0;
    uint32_t failedBuild = 0; ///< The last build whose download, check or installation failed; 0 for none.
    MonotonicMs failedAt = 0;
    SimpleHTTPClientHandle request;
};

/// Its first step comes after 2 s. Returns 0; -1 without a task.
[[nodiscard]] int Updater_Initialize(Updater& updater, Callback<int()> onFailure);

/// Returns 0; -2 without memory; -3 when the initialisation fails.
[[nodiscard]] int Updater_InitializePtr(Callback<int()> onFailure, Owned<Updater>& out);

/// Also ends a request that is running.
void Updater_Dispose(Updater& updater);
void Updater_DisposePtr(Owned<Updater>& updater);

/// `settings`, with the default for each one that is missing or of the wrong kind. None without memory.
[[nodiscard]] Json Updater_CompleteConfig(Json settings);

/// Takes settings that are complete.
void Updater_SetConfig(Updater& updater, Json settings);

/// One step a second.
void Updater_Work(Updater& updater, StateMachineTask& task, MonotonicMs now);

// The steps. One that cannot be started leaves the updater `Failed`.

/// Asks for the list. Returns 0; -1 when the request is not started.
int Updater_CheckForUpdate(Updater& updater);

/// Returns 0; -1 for build 0; -2 for the running build; -3 unless idle; -4 when the request is not started.
int Updater_DownloadVersion(Updater& updater, uint32_t build);

/// Asks for the hash. Returns 0; -1 unless idle; -2 when the request is not started.
int Updater_ValidateVersion(Updater& updater, uint32_t build);

/// Replaces the program file in one step. Returns 0; -1 unless idle; -2 when that fails, with the old program intact.
int Updater_PerformVersion(Updater& updater);

// The callbacks of its requests
void Updater_GetLatest_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient& request);
void Updater_DownloadVersion_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient& request);
void Updater_ValidateVersion_Callback(Updater& updater, SimpleHTTPClientEvent event, SimpleHTTPClient& request);
