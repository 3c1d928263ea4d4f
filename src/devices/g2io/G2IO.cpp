#include "devices/g2io/G2IO.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"
#include "network/relay/wNetworkChannel.h"
#include "services/timeseries/ChronoDB.h"

#include <cinttypes>

namespace {

/// How long after one "Update" the next goes out.
struct UpdatePace {
    uint64_t changedMs;
    uint64_t unchangedMs;
};

constexpr UpdatePace kNormalPace{240'000, 600'000};
constexpr UpdatePace kHighspeedPace{1'000, 10'000};
constexpr size_t kMaxUpdateLength = 2047;
constexpr uint32_t kUpdateTimeoutS = 5;

bool IsUpdateDue(const G2IO& point, MonotonicMs now)
{
    const UpdatePace& pace = point.service->highspeedStart != 0 ? kHighspeedPace : kNormalPace;
    const uint64_t passedMs = now - point.lastUpdate;
    return passedMs >= pace.unchangedMs || (passedMs >= pace.changedMs && point.value != point.lastSent);
}

/// Returns false when it is worth trying again on the next pass.
bool SendUpdate(const G2IO& point, wNetworkChannel& channel)
{
    const std::string text =
        Format(R"({"name":"%s@%s","unit":"%s","value":"%s"})", EscapeJSON(point.service->name.View()).c_str(),
               EscapeJSON(G2IO_GetPath(point)).c_str(), EscapeJSON(G2IO_GetUnit(point)).c_str(),
               EscapeJSON(ComValue_ToString_ex(point.value)).c_str());
    if (text.size() > kMaxUpdateLength) {
        wrintf("G2IO: The update of %s is too long to send", ComValue_ToString(point.id));
        return true;
    }

    QuorlDraft packet;
    if (wNetworkChannel_CreatePacket(channel, packet, QuorlPacketKind::NetworkNotification, 0, 0, "Update",
                                     text.size()) != 0 ||
        QuorlLayer_AddString(packet, text) != text.size())
        return false;
    wNetworkChannel_SendPacket(channel, packet, {}, kUpdateTimeoutS);
    return true;
}

void AnnounceIfDue(G2IO& point, MonotonicMs now)
{
    if (!point.service || !g_OrvaCore.coreChannel || !IsUpdateDue(point, now))
        return;
    if (SendUpdate(point, *g_OrvaCore.coreChannel)) {
        point.lastUpdate = now;
        point.lastSent = point.value;
    }
}

void StartTimedWrite(G2IO& point, const ComValue& value, uint64_t durationMs)
{
    if (value == point.value && value == point.restoreValue)
        return;
    const EpochMs wall = SystemTimeMS();
    const EpochMs deadline = wall + std::min(durationMs, UINT64_MAX - wall);
    // While an override runs, the present value is that override, and must not become the one to return to.
    G2IO_SetRestore(point, point.restoreDeadline != 0 ? point.restoreValue : point.value, deadline);
}

/// The text form without control characters, with which a peer could forge a line of the change log.
std::string ChangeLogField(const ComValue& value)
{
    std::string text = ComValue_ToString(value);
    std::ranges::replace_if(
        text, [](unsigned char character) { return character < ' ' || character == 0x7F; }, '?');
    return text;
}

} // namespace

G2IO::G2IO() = default;

G2IO::~G2IO()
{
    G2IO_Dispose(*this);
}

int G2IO_Initialize(G2IO& point, const ComValue& id, G2IO_Direction direction, ComValue_Type type, uint32_t level,
                    const jansson_t* meta)
{
    std::destroy_at(&point);
    std::construct_at(&point);
    point.id = id;
    point.m_Direction = direction;
    point.level = level;
    point.writable = direction == G2IO_Direction_Input;
    point.value = ComValue::Of(type);
    G2IO_Connections_Initialize(point.bindings, point);
    if (!g_G2IODevice)
        return -4;

    point.folder = g_G2IODevice->folder.View();
    const int loaded = G2IO_Load(point);
    if (loaded < 0)
        return -1;
    if (const bool doSave = G2IO_Read(point, meta) || loaded == 1) {
        wrintf("doSave: %i\r\n", doSave);
        (void)G2IO_Save(point); // Logged, and a point without a file is better than none.
    }
    G2IO_Setup(point);

    if (const int result = G2IODevice_Add(*g_G2IODevice, point); result != 0) {
        wrintf("G2IODevice_Add: %i\r\n", result);
        G2IO_Dispose(point);
        return -4;
    }
    return 0;
}

int G2IO_InitializePtr(const ComValue& id, G2IO_Direction direction, ComValue_Type type, uint32_t level,
                       const jansson_t* meta, Owned<G2IO>& out)
{
    return InitializePtrOrPrint<G2IO_Initialize>("G2IO_Initialize", out, id, direction, type, level, meta);
}

void G2IO_Dispose(G2IO& point)
{
    G2IO_SaveEdits(point);
    G2IO_Connections_Dispose(point.bindings);
    if (!point.service)
        G2IODevice_Forget(point);
    else if (const int result = G2IODevice_Remove(*point.service, point); result != 0)
        wrintf("G2IODevice_Remove: %i\r\n", result);
    point.service = nullptr;
    point.settings = nullptr;
    G2IO_CloseSeries(point);
}

void G2IO_DisposePtr(Owned<G2IO>& point)
{
    DisposePtr<G2IO_Dispose>(point);
}

int G2IO_SetValue(G2IO& point, const ComValue& value)
{
    if (G2IO_SetValueNoEvent(point, value) != 0)
        return 1;
    G2IO_SetEvent(point, G2IOEventFlags::ValueChanged);
    return 0;
}

int G2IO_SetValueNoEvent(G2IO& point, const ComValue& value)
{
    if (point.value == value)
        return 1;
    point.value = value;
    return 0;
}

void G2IO_SetWritable(G2IO& point, bool writable)
{
    if (std::exchange(point.writable, writable) != writable)
        G2IO_SetEvent(point, G2IOEventFlags::SettingsChanged);
}

bool G2IO_GetWritable(const G2IO& point)
{
    return point.writable && G2IO_Connections_GetWritable(point.bindings);
}

int G2IO_WriteValue(G2IO& point, const ComValue& value, UuidBytes writer, uint64_t durationMs)
{
    if (!G2IO_GetWritable(point))
        return -1;
    if (durationMs == 0)
        G2IO_SetRestore(point, {}, 0);
    else
        StartTimedWrite(point, value, durationMs);

    const ComValue oldValue = point.value;
    if (G2IO_SetValueNoEvent(point, value) != 0)
        return 1;
    if (const int result = G2IO_WriteChangeLog(point, oldValue, value, writer, durationMs); result != 0) {
        wrintf("G2IO_WriteChangeLog: %i", result);
        return -3;
    }
    G2IO_SetEvent(point, G2IOEventFlags::ValueChanged | G2IOEventFlags::WrittenByPeer);
    point.writtenByPeer = true;
    return 0;
}

void G2IO_SetRestore(G2IO& point, const ComValue& value, EpochMs deadline)
{
    point.restoreValue = value;
    point.restoreDeadline = deadline;
    G2IO_SetData_String(point, "timer_value", deadline != 0 ? ComValue_ToString(value) : "");
    G2IO_SetData_Integer(point, "timer_time", static_cast<int64_t>(deadline));
}

bool G2IO_RestoreIfDue(G2IO& point, EpochMs wall)
{
    if (point.restoreDeadline == 0 || wall < point.restoreDeadline)
        return false;
    G2IO_SetValue(point, point.restoreValue);
    G2IO_SetRestore(point, {}, 0);
    return true;
}

const char* G2IO_GetChangeLogPath(const G2IO& point)
{
    snprintf(g_StringBuffer.data(), g_StringBuffer.size(), "%s/write/%s.log", point.folder.c_str(),
             ValueText(point.id).CString());
    return g_StringBuffer.data();
}

int G2IO_WriteChangeLog(const G2IO& point, const ComValue& oldValue, const ComValue& newValue, UuidBytes writer,
                        uint64_t durationMs)
{
    uuid signer;
    uuid_Set(signer, writer);
    const std::string path = G2IO_GetChangeLogPath(point);

    wString line;
    int result =
        wString_sprintf(line, "%u,%s,%s,%s,%" PRIu64 "\r\n", static_cast<unsigned>(SystemTime()),
                        ChangeLogField(oldValue).c_str(), ChangeLogField(newValue).c_str(), signer.text, durationMs);
    if (result == 0)
        result = wString_AppendToFile(line, path);
    if (result != 0) {
        wrintf("wString_AppendToFile(%s): %i", path.c_str(), result);
        return -1;
    }
    return 0;
}

void G2IO_SetEvent(G2IO& point, G2IOEventFlags events)
{
    point.pendingEvents |= events;
    point.deviceEvents |= events;
    G2IO_Connections_SetEvent(point.bindings, events);
    point.onChange(point, events);
}

G2IOEventFlags G2IO_GetEvents(G2IO& point)
{
    return std::exchange(point.deviceEvents, G2IOEventFlags::None);
}

int G2IO_SetBindings(G2IO& point, const jansson_t* list)
{
    return G2IO_Connections_SetList(point.bindings, list, false);
}

void G2IO_ClearDynamicConnections(G2IO& point)
{
    G2IO_Connections_ClearDynamicConnections(point.bindings);
}

G2IO_TransmitResult G2IO_Transmit(G2IO& point, bool allowed, MonotonicMs now)
{
    return G2IO_Connections_Transmit(point.bindings, allowed, now);
}

int G2IO_RemoteEvents(G2IO& point, const G2IO_Push& push, MonotonicMs now)
{
    if (point.m_Direction == G2IO_Direction_Output) {
        wrintf("m_Direction = G2IO_Direction_Output");
        return -1;
    }
    return G2IO_Connections_RemoteEvents(point.bindings, push, now);
}

void G2IO_Work(G2IO& point, EpochMs wall, MonotonicMs now)
{
    if (point.lastSave == 0)
        point.lastSave = now;

    // Ahead of any save, since that clears the event.
    if (HasAny(point.pendingEvents, G2IOEventFlags::SettingsChanged))
        G2IO_Setup(point);
    if (G2IO_RestoreIfDue(point, wall) || G2IO_IsSaveDue(point, now))
        G2IO_SaveInTurn(point, now);

    G2IO_LogIfDue(point, wall, now);
    AnnounceIfDue(point, now);
    G2IO_Connections_Work(point.bindings, now);
}
