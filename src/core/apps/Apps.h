#pragma once

#include "Libs/LinkedList.h"
#include "core/apps/App.h"
#include "core/worker/StateMachineTask.h"

struct wComSession;

/// The registry of apps. Its task works them in order of registration, and its session "Services" lets tools list,
/// enable and disable them. A service registers through Qmod.h.
struct Apps {
    TaskHandle task;
    Weak<wComSession> session;
    OwnedList<App> list;

    ~Apps();
};

extern Owned<Apps> g_Apps;

/// Returns 0, also without a session; 1 when the registry exists; -1 without memory; -2 without a task.
[[nodiscard]] int Apps_InitializeGlobal();

/// Stops and frees every app, in order of registration.
void Apps_DisposeGlobal();

/// Adds an app, whose callbacks the caller then fills. `enabled` holds until its settings file says otherwise.
/// Returns 0; 1, giving that app, when the id is registered already; -1, printed, on a failure.
[[nodiscard]] int Apps_Register(std::string_view id, std::string_view name, std::string_view icon, bool enabled,
                                Weak<App>* out);

/// Returns 0; 1 when no app has that id.
[[nodiscard]] int Apps_Get(std::string_view id, App** out);

/// Stops and frees the app. Returns 0.
int Apps_Unregister(App& app);

/// An app that is registered meanwhile gets its step in the same run.
void Apps_Work(Apps& apps, MonotonicMs now);

/// The handler of the session "Services".
int Apps_JSONMessageReceived(Apps& apps, ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);
