#pragma once

#include "core/apps/Qmod.h"
#include "network/cloud/update/Updater.h"

/// The app "Updater".
struct UpdaterQmod : Qmod {
    Owned<Updater> updater; ///< While started.
};

extern Owned<UpdaterQmod> g_UpdaterQmod;

/// Returns 0; 1 when it is registered already; -1 without memory; -2, printed, when it cannot be registered.
[[nodiscard]] int UpdaterQmod_Initialize();
void UpdaterQmod_Dispose();

/// Returns 0; -1 without the app; -2, printed, when the updater cannot be made.
int UpdaterQmod_Start();

/// Returns 0; -1 without the app.
int UpdaterQmod_Stop();

/// Completes the settings with the defaults, and hands them to a running updater.
Json UpdaterQmod_Configure(Json settings);

/// Answers "Discover" and prints anything else. Returns 0.
int UpdaterQmod_MessageReceived(ComMessage& message, jansson_t* request, Json& data);

/// Returns 0.
int UpdaterQmod_EventCallback();
