#pragma once

#include "devices/g2io/G2IO_Connections.h"

#include <string>

struct ChronoDB;
struct G2IODevice;

enum G2IO_Direction : uint32_t {
    G2IO_Direction_Output = 0, ///< Its value comes from its owner, and drives its bindings.
    G2IO_Direction_Input = 1,  ///< Its value may come from peers and bindings.
};

// The levels of a point. One below these is local only.
inline constexpr uint32_t kG2IOLevelBindable = 3;  ///< Its bindings are listed, but it is not.
inline constexpr uint32_t kG2IOLevelPublished = 4; ///< From here up it is listed, found and written by peers.

/// One value that the controller publishes under a stable id. It keeps its settings and its last value in a file, and
/// can log to a time series.
///
///     const Json meta = jansson_object({{"path", "Pump/Speed"}, {"unit", "%"}});
///     if (G2IO_Initialize(pump.speed, id, G2IO_Direction_Output, ComValue_Type::DOUBLE, 5, meta) != 0)
///         return -2;
///     G2IO_SetValue(pump.speed, ComValue::Double(42));
///
/// The record is its creator's, and stays where it is. The creator need not mind the service: when that stops, the
/// point keeps its value and every call still works, and when it starts again the point is published anew.
struct G2IO {
    G2IODevice* service = nullptr; ///< While the point is registered. The service empties it when it stops.
    ComValue id;                   ///< A UUID.
    G2IO_Direction m_Direction = G2IO_Direction_Output;
    uint32_t level = 0;
    bool writable = false;      ///< As the owner sees it; `G2IO_GetWritable` has the whole rule.
    bool writtenByPeer = false; ///< Set by every write of a peer.

    ComValue value; ///< Peers and bindings may change its type too, so read it through a conversion.
    Callback<void(G2IO& point, G2IOEventFlags events)> onChange; ///< Set it after `G2IO_Initialize`.
    G2IOEventFlags pendingEvents = G2IOEventFlags::None;         ///< Since the last save.
    G2IOEventFlags deviceEvents = G2IOEventFlags::None;          ///< Since `G2IO_GetEvents`.
    G2IO_Connections bindings;

    std::string folder;
    Json settings; ///< The content of "<folder>/UUID(...).json".
    MonotonicMs lastSave = 0;
    MonotonicMs retrySave = 0; ///< In the future only after a save has failed.

    ComValue lastSent; ///< In the last "Update" on the relay.
    MonotonicMs lastUpdate = 0;

    Owned<ChronoDB> series; ///< While logging.
    MonotonicMs nextLog = 0;

    ComValue restoreValue;       ///< What a timed write returns to.
    EpochMs restoreDeadline = 0; ///< 0 for none. On the wall clock, so that it survives a restart.

    G2IO();
    ~G2IO();
};

// Life cycle

/// Starts anew from the point's file, and registers with `g_G2IODevice`. `meta`, which may be null, overrides the
/// stored "path", "description" and "unit", and may set "writable".
/// Returns 0; -1 without memory; -4 when the service does not run, or has no slot free.
[[nodiscard]] int G2IO_Initialize(G2IO& point, const ComValue& id, G2IO_Direction direction, ComValue_Type type,
                                  uint32_t level, const jansson_t* meta);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int G2IO_InitializePtr(const ComValue& id, G2IO_Direction direction, ComValue_Type type, uint32_t level,
                                     const jansson_t* meta, Owned<G2IO>& out);

/// Saves a write of a peer or a change of settings that is still waiting, but no ordinary change of the value.
void G2IO_Dispose(G2IO& point);
void G2IO_DisposePtr(Owned<G2IO>& point);

// The value

/// Both take the value with its type. They return 0; 1 when it is equal already, as `ComValue_Compare` sees it.
int G2IO_SetValue(G2IO& point, const ComValue& value);
int G2IO_SetValueNoEvent(G2IO& point, const ComValue& value);

void G2IO_SetWritable(G2IO& point, bool writable);

/// Whether both its owner and its bindings let peers write it.
bool G2IO_GetWritable(const G2IO& point);

/// The write of a peer: for good, or for `durationMs`. Further timed writes meanwhile move the deadline, and the value
/// from before the first one returns.
/// Returns 0; 1 when the value is equal already; -1 when the point is not writable; -3 when the change log cannot be
/// written, though the value is set.
[[nodiscard]] int G2IO_WriteValue(G2IO& point, const ComValue& value, UuidBytes writer, uint64_t durationMs);

/// "<folder>/write/UUID(...).log", in `g_StringBuffer`.
const char* G2IO_GetChangeLogPath(const G2IO& point);

/// Appends "<seconds>,<old>,<new>,<writer>,<duration>". Returns 0; -1, logged.
[[nodiscard]] int G2IO_WriteChangeLog(const G2IO& point, const ComValue& oldValue, const ComValue& newValue,
                                      UuidBytes writer, uint64_t durationMs);

// Events

void G2IO_SetEvent(G2IO& point, G2IOEventFlags events);

/// Those raised since the last call.
G2IOEventFlags G2IO_GetEvents(G2IO& point);

// Settings

/// The text is the settings', and holds until that key is set.
const char* G2IO_GetData_String(const G2IO& point, const char* key, const char* fallback);
bool G2IO_GetData_Boolean(const G2IO& point, const char* key, bool fallback);
int64_t G2IO_GetData_Integer(const G2IO& point, const char* key, int64_t fallback);

/// These have the file saved within a second, unless the key is "value". They return 0; 1 when the value is stored
/// already; -1 without memory.
int G2IO_SetData_String(G2IO& point, std::string_view key, std::string_view value);
int G2IO_SetData_Boolean(G2IO& point, std::string_view key, bool value);
int G2IO_SetData_Integer(G2IO& point, std::string_view key, int64_t value);

/// Whether the value differs from the one in the settings.
bool G2IO_HasChanged(const G2IO& point);

/// Loads the settings, or makes the default ones. Returns 0; 1 for the defaults; -1 without memory.
[[nodiscard]] int G2IO_Load(G2IO& point);

/// Merges `meta` into the settings, and takes the value, the timed write and the bindings from them.
/// Returns whether they now need saving.
[[nodiscard]] bool G2IO_Read(G2IO& point, const jansson_t* meta);

/// Writes the settings as they are. Returns 0; -2, logged, and the file then keeps its old content.
[[nodiscard]] int G2IO_Save(const G2IO& point);

// The time series

/// Opens or closes the series as "log_enabled" and "log_interval" say. A new interval erases the history.
/// A series that was begun before the clock was set starts anew once it is; the old file stays as "<file>.bad".
void G2IO_Setup(G2IO& point);

/// Stores `value` in the series, over what is there. Returns 0; -1 without a series; -2, logged, when that fails.
[[nodiscard]] int G2IO_SetValueByTime(G2IO& point, const ComValue& value, EpochMs time);

// Bindings, as in G2IO_Connections.h

int G2IO_SetBindings(G2IO& point, const jansson_t* list);
void G2IO_ClearDynamicConnections(G2IO& point);
G2IO_TransmitResult G2IO_Transmit(G2IO& point, bool allowed, MonotonicMs now);

/// Also returns -1, logged, for an output.
[[nodiscard]] int G2IO_RemoteEvents(G2IO& point, const G2IO_Push& push, MonotonicMs now);

// For the service

/// Ends a timed write, saves, logs and announces the value, each when it is due, and works the bindings.
void G2IO_Work(G2IO& point, EpochMs wall, MonotonicMs now);
