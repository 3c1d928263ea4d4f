#pragma once

#include "Libs/Uuid.h"
#include "Libs/Weak.h"
#include "Libs/wString.h"

#include <optional>
#include <string>

struct json_value;
struct wAlarms;

/// What users are notified of.
enum class wAlarm_Event : uint8_t { Normal, Alarming, Returned, Signed, Unsigned, Blocked, Unblocked };

/// The end of a notification's title, for each event.
inline constexpr std::array<const char*, 7> wAlarm_Event_String = {"har återgått till normalt läge.",
                                                                   "larmar!",
                                                                   "har återgått från larm.",
                                                                   "har kvitterats.",
                                                                   "har avkvitterats.",
                                                                   "har blockerats.",
                                                                   "har avblockerats."};

/// One alarm. Its owner feeds it a condition, users sign and block it, and a file keeps it across restarts.
///
///     idle --condition on--> delayed --delay over--> alarming --condition off--> returned
///
/// Once active, it goes idle when it is signed and its condition is off, in either order. Blocking clears it, and it
/// then only remembers its condition.
///
/// The alarm of a logic block may outlive its service. It then works on, but sends no "Update".
struct wAlarm {
    Weak<wAlarms> service;
    uuid id;
    bool internal = false; ///< It belongs to a logic block, not to the service.
    std::string file;
    uint8_t priority = 0; ///< Stored, and otherwise unused.
    wString path;         ///< The category that users see it under.
    wString title;
    wString description;
    uint32_t delayS = 0;

    bool active = false;
    bool condition = false; ///< The owner's last input; "state" in files and answers.
    bool isSigned = false;
    bool blocked = false;
    bool alarmingNotified = false; ///< In this occurrence.
    bool returnedNotified = false; ///< In this occurrence.
    uint32_t counter = 0;          ///< How often the condition has come back while it was active.
    uint64_t deadlineS = 0;        ///< The end of the running delay, on the steady clock; 0 for none.
    bool unsaved = false;          ///< Its last save failed; the service tries again once a second.
};

/// Makes an alarm from its file, and does not register it. Without `uuidText` it gets a random uuid; a `path` is hashed
/// into the uuid. Returns as `wAlarm_Load`; -1 without memory; -2 also for a text that is no uuid.
[[nodiscard]] int wAlarm_Initialize(wAlarms& service, std::optional<std::string_view> uuidText,
                                    std::optional<std::string_view> path, bool internal, Owned<wAlarm>& out);

/// Frees the alarm, which must be unregistered first. Its file stays.
void wAlarm_Dispose(Owned<wAlarm>& alarm);

// Changes. Each saves the alarm, and tells tools and users. With `skip` nothing is done.

/// Returns 0; 1 when the condition is the same; 2 while blocked, when it is only remembered.
int wAlarm_SetState(wAlarm& alarm, bool condition);

/// Returns 0; 1 when nothing changes; 2 for signing an alarm that is not active.
int wAlarm_SetSigned(wAlarm& alarm, bool isSigned, bool skip = false);

/// Returns 0; 1 when nothing changes.
int wAlarm_SetBlocked(wAlarm& alarm, bool blocked, bool skip = false);

/// Activates the alarm when its delay is over.
void wAlarm_Work(wAlarm& alarm);

/// The seconds that are left of a running delay; else 0.
uint64_t wAlarm_GetDelayLeft(const wAlarm& alarm);

// Telling others. Failures are only logged.

/// Broadcasts "Update" on the service's session. Returns 0.
int wAlarm_SendUpdate(const wAlarm& alarm, std::string_view function);

/// Notifies everyone in the controller's rights text, whatever their rights.
void wAlarm_SetEvent(const wAlarm& alarm, wAlarm_Event event);

/// Applies the function of an "Update" to the flags. Returns 1 when there is nothing to do, else as `wAlarm_Save`.
int wAlarm_IncommingUpdate(wAlarm& alarm, std::string_view function);

// The file.

/// Returns 0; 1 when fields were missing or repaired; 2 without a file; 3 when it is not JSON, and a copy is kept as
/// "<file>.bad"; -2 when it has no version, or another.
[[nodiscard]] int wAlarm_Load(wAlarm& alarm);

/// Returns 0; 1 when fields were missing or repaired; -1 without a version; -2 for another version.
[[nodiscard]] int wAlarm_Read(wAlarm& alarm, const json_value& json);

/// Returns as `wString_SaveToFile`; -1 without memory. A failure is logged.
int wAlarm_Save(wAlarm& alarm);
