#pragma once

#include "Libs/JSON/Jansson.h"
#include "core/worker/StateMachineTask.h"
#include "services/alarms/wAlarm.h"

struct ComMessage;
struct QuorlPacket;
struct wComSession;
struct wNetworkChannel;

/// The id of the app, of its session and of its relay port.
inline constexpr const char* kAlarmsID = "a6b2a493-b0b3-4978-9f78-3de1417c857d";

/// Lists the controller's alarms and runs their delays. Tools read, sign and block them over the cloud and the relay.
struct wAlarms : Watchable {
    static constexpr uint8_t kPort = 97;

    uuid id; ///< The controller's.
    wString area;
    wString name;
    std::string folder;
    Weak<wComSession> session;
    Weak<wNetworkChannel> channel;
    TaskHandle task; ///< From the initialisation to the disposal.

    OwnedList<wAlarm> loaded;  ///< Its own alarms, from the files in its folder.
    LinkedList<wAlarm> alarms; ///< Those, and the ones that logic blocks have registered.
    uint32_t nextWorkS = 0;

    ~wAlarms();
};

/// Null while the app "Alarms" is stopped, which it may be at any moment.
extern Owned<wAlarms> g_Alarms;

// Life cycle

/// Returns 0, also when the service runs already; -1, logged.
[[nodiscard]] int wAlarms_InitializeGlobal();
void wAlarms_DisposeGlobal();

/// Returns 0; -1, logged.
[[nodiscard]] int wAlarms_InitializePtr(std::string_view folder, std::optional<std::string_view> identifier,
                                        std::string_view area, std::string_view name, Owned<wAlarms>& out);
void wAlarms_DisposePtr(Owned<wAlarms>& service);

/// Returns 0; -1 when the folder cannot be made, or without memory; -2 when its subfolder cannot; -3 without the relay
/// port; -4 without the session; -7 without a task; -8 when "data.json" has no version, or another.
[[nodiscard]] int wAlarms_Initialize(wAlarms& service, std::string_view folder,
                                     std::optional<std::string_view> identifier, std::string_view area,
                                     std::string_view name);

/// Frees its own alarms, and leaves the others no pointer to it. The relay port stays open, and answers nothing.
void wAlarms_Dispose(wAlarms& service);

// The list

/// The alarm stays its owner's, who unregisters it before it goes. Returns 0; 1 when it is listed; -1 without memory.
[[nodiscard]] int wAlarms_RegisterAlarm(wAlarms& service, wAlarm& alarm);

/// Returns 0.
int wAlarms_UnregisterAlarm(wAlarms& service, const wAlarm& alarm);

/// The first alarm with exactly that uuid text, or null.
wAlarm* wAlarms_GetAlarm(const wAlarms& service, std::string_view uuidText);

/// Runs the delays, once a second.
void wAlarms_Work(wAlarms& service, MonotonicMs now);

// The folder

/// Checks "data.json", and loads the alarms beside it. Returns 0; 2 without that file and 3 when it is not JSON, with
/// the alarms loaded all the same; -1 when the folder cannot be made; else as `wAlarms_Read`.
[[nodiscard]] int wAlarms_Load(wAlarms& service);

/// Returns 0; -1 without a version; -2 for another version.
[[nodiscard]] int wAlarms_Read(const json_value& json);

/// Writes "data.json". Returns as `wString_SaveToFile`; -1 without memory.
[[nodiscard]] int wAlarms_Save(const wAlarms& service);

// Requests

/// What "GetList" asks of each flag: 0, 1 or `kAny`.
struct wAlarmFilter {
    static constexpr int32_t kAny = -1;

    int32_t active = kAny;
    int32_t state = kAny;
    int32_t isSigned = kAny;
    int32_t blocked = kAny;
};

/// The handler of the session, whose channels are STRING(Alarms) and UI8(0).
int wAlarms_JSONMessageReceived(wAlarms& service, ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);

/// The handler of the relay port.
void wAlarms_PacketReceived(wAlarms& service, wNetworkChannel& channel, const QuorlPacket& packet);
void wAlarms_ProcessPacket(wAlarms& service, wNetworkChannel& channel, const QuorlPacket& packet);

/// Appends the relay's answer to "GetList". Returns 0; -1 without memory.
[[nodiscard]] int wAlarms_PrintList(const wAlarms& service, const wAlarmFilter& filter, wString& out);

// Names

/// Appends the event's name, or nothing for an unknown one. Returns 0; -1 without memory.
[[nodiscard]] int wAlarms_PrintEventName(wAlarm_Event event, wString& out);

/// 0 for "mail"; 1 for "sms"; else -1.
int wAlarms_Notification_Priority_Value_Get(std::string_view name);
