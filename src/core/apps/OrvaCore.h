#pragma once

#include "Libs/Clock.h"
#include "Libs/Weak.h"
#include "wcom/ComID.h"

struct QuorlClient;
struct wNetworkChannel;
struct wNetworkSubLayer;

struct OrvaVersion {
    unsigned major, minor, patch;
    unsigned build; ///< What the updater compares, and what the cloud knows as "firmware".
};

inline constexpr OrvaVersion kOrvaVersion{2, 4, 173, 132269};

/// The kind of device that this controller is.
inline constexpr const char* kOrvaProductUUID = "a3d1e733-06cb-4741-8570-15393e262402";

/// Everyone may do everything.
inline constexpr const char* kOrvaDefaultRights = "00000000-0000-0000-0000-000000000000#LRWCD;";

enum class OrvaCoreRebootReason : int32_t { None = 0, SoftwareUpdate = 1, Manual = 2 };

/// Who the controller is, and what it shares with its services. They read it; core/CoreLife.h fills it.
struct OrvaCore {
    ComID deviceID;
    ComValue network; ///< The UUID of the network that it belongs to; NONE when the settings hold no valid one.
    Json settings;    ///< "config.json", with "name", "area" and "rights".

    bool reboot = false; ///< The main loop is to end.
    bool firstStart = false;
    bool updateChecked = false;
    OrvaCoreRebootReason rebootReason = OrvaCoreRebootReason::None;

    // Each is null when it could not be made.
    QuorlClient* relayClient = nullptr;
    Weak<wNetworkSubLayer> relayNetwork;
    Weak<wNetworkChannel> coreChannel; ///< Port 115, which carries the updates of points.

    MonotonicMs startTime = 0;
    MonotonicMs rebootDeadline = 0; ///< 0 for none.
};

extern OrvaCore g_OrvaCore;

/// The text under `key` in the settings, or `fallback`. Use it at once: the settings own it.
const char* OrvaCore_GetSetting(std::string_view key, const char* fallback = "");

/// Ends the main loop after `delayMs`. Only under the supervisor does the program then start again.
void OrvaCore_Reboot(uint64_t delayMs, OrvaCoreRebootReason reason);

/// Appends a line to "orva.log".
[[gnu::format(printf, 1, 2)]] void OrvaCore_Log(const char* format, ...);
