#pragma once

#include "Libs/Callback.h"
#include "Libs/Clock.h"
#include "Libs/JSON/Jansson.h"
#include "Libs/Uuid.h"
#include "Libs/WAllocator.h"
#include "Libs/Weak.h"

#include <string>

struct CloudClientSession;
struct ComMessage;

/// What a service does for the framework. Any slot may be empty.
struct AppCallbacks {
    /// Returns 0 when started. Otherwise it is called again on every run of the task "Apps".
    Callback<int()> start{};

    /// Gives the settings that the app accepts, or none to refuse. `settings` is its own copy, to change and give back.
    /// Called before every start, and for "write_config" whether the app is started or not.
    Callback<Json(Json settings)> configure{};

    /// A request on the app's own session, other than "read_config" and "write_config". Returns the reply's code.
    Callback<int(ComMessage& message, jansson_t* request, Json& data)> message_received{};

    Callback<void(MonotonicMs now)> work{};

    /// Returns 0 when stopped. Otherwise it is called again, like `start`.
    Callback<int()> stop{};
};

/// A service that tools can list, configure, enable and disable.
///
/// Its `AppConfigFile`, "apps/<id>/config.json", is {"version": 1, "enabled": <flag>, "app": <its own settings>}.
struct App : Watchable {
    static constexpr size_t kMaxNameLength = 64;
    static constexpr size_t kMaxIconLength = 16;

    uuid id;
    std::string name;
    std::string icon;
    Json settings;                    ///< The whole file.
    Weak<CloudClientSession> session; ///< Owned by the cloud network; null when none could be opened.
    bool enabled = false;             ///< It should run.
    bool started = false;
    AppCallbacks callbacks;

    ~App();
};

/// Loads the settings file, or makes it; one that cannot be used is kept as "config.json.bad". Opens the app's session.
/// Returns 0; -1 when `id` is no uuid; -2 when the file cannot be written.
[[nodiscard]] int App_Initialize(App& app, std::string_view id, std::string_view name, std::string_view icon,
                                 bool enabled);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int App_InitializePtr(std::string_view id, std::string_view name, std::string_view icon, bool enabled,
                                    Owned<App>& out);

/// Stops the app and closes its session.
void App_Dispose(App& app);
void App_DisposePtr(Owned<App>& app);

// Settings

/// Returns 0; 1 without a boolean "enabled", and the flag is then unchanged; -1 when the file cannot be read; -2 for
/// another version.
[[nodiscard]] int App_LoadConfig(App& app);

/// With `rebuild`, or when no settings are held, it saves the defaults. Returns 0; -2, printed.
[[nodiscard]] int App_SaveConfig(App& app, bool rebuild);

/// The stored "app" object, or none.
[[nodiscard]] Json App_GetConfig(const App& app);

/// Offers the settings, or {} for null, to the app, and stores what it accepts. Returns 0; 1 when that changes nothing;
/// -1 when the app takes no settings; -2 when it refuses; -3 when saving fails, and it then gets the stored ones back.
[[nodiscard]] int App_SetConfig(App& app, const jansson_t* settings);

/// Both take effect on the next run of "Apps". They return 0; -1 for null; -2 when saving fails, with nothing changed.
[[nodiscard]] int App_Enable(App* app);
[[nodiscard]] int App_Disable(App* app);

// Life cycle

/// Both return 0; 1 when there is nothing to do; -1, printed, when the app fails.
int App_Start(App& app);
int App_Stop(App& app);

/// Starts and works an enabled app, and stops a disabled one.
void App_Work(App& app, MonotonicMs now);

/// The handler of the app's own session, whose channels are the UUID of its id and UI8(0).
int App_MessageReceived(App& app, ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);
