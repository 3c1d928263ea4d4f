#include "devices/g2io/G2IO_Connections.h"

#include "Libs/JSON/JsonGetters.h"
#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"
#include "wcom/ComFields.h"

namespace {

using Mode = G2IO_ConnectionMode;

/// How long after one broadcast the next goes out.
struct BroadcastPace {
    uint64_t withEventsMs;
    uint64_t withoutEventsMs;
};

constexpr BroadcastPace kNormalPace{240'000, 1'200'000};
constexpr BroadcastPace kHighspeedPace{500, 60'000};

bool IsBroadcastDue(const G2IO_Connections& bindings, const G2IODevice& service, MonotonicMs now)
{
    const BroadcastPace& pace = service.highspeedStart != 0 ? kHighspeedPace : kNormalPace;
    const uint64_t waitMs = bindings.pendingEvents != G2IOEventFlags::None ? pace.withEventsMs : pace.withoutEventsMs;
    return bindings.lastBroadcast == 0 || now - bindings.lastBroadcast >= waitMs;
}

/// Keeps a connection that a list names again. Returns whether that changes it.
bool Keep(G2IO_Connection& connection, Mode mode, bool listedAsDynamic)
{
    connection.removeMark = false;

    // A tool that sends back what it has read lists the dynamic ones too, and does not mean to make them static.
    const bool madeStatic = connection.dynamic && !listedAsDynamic;
    if (madeStatic)
        connection.dynamic = false;

    if (std::exchange(connection.mode, mode) == mode)
        return madeStatic;
    wrintf("Mode changed to: %u\r\n", ToUnderlying(mode));
    return true;
}

/// Returns whether the element changes the bindings.
bool ApplyElement(G2IO_Connections& bindings, const jansson_t* element)
{
    const char* id = js_getString(element, "id");
    if (!id)
        return false;
    ComValue target;
    if (const int result = ComValue_Parse(id, &target); result <= 0) {
        wrintf("Warning! Failed to parse ComValue \"%s\" for G2IO connection! ComValue_Parse returned errorcode %i", id,
               result);
        return false;
    }

    const Mode mode = JSON_getInt(element, "mode", 0) == ToUnderlying(Mode::Shared) ? Mode::Shared : Mode::Exclusive;
    G2IO_Connection* connection = nullptr;
    const int added = G2IO_Connections_Add(bindings, target, mode, false, connection);
    return added == 1 ? Keep(*connection, mode, JSON_getBool(element, "dynamic", false)) : added == 0;
}

} // namespace

G2IO_Connections::~G2IO_Connections()
{
    G2IO_Connections_Dispose(*this);
}

int G2IO_Connections_Initialize(G2IO_Connections& bindings, G2IO& point)
{
    bindings.point = &point;
    return 0;
}

int G2IO_Connections_InitializePtr(G2IO& point, Owned<G2IO_Connections>& out)
{
    return InitializePtrOrPrint<G2IO_Connections_Initialize>("G2IO_Connections_Initialize", out, point);
}

void G2IO_Connections_Detach(G2IO_Connections& bindings)
{
    for (G2IO_Connection& connection : bindings.list)
        G2IO_Connection_Detach(connection);
    if (ComMessage* message = std::exchange(bindings.broadcast, nullptr))
        ComMessage_RemoveCallback(*message, &bindings);
    bindings.finished = false;
    bindings.lastBroadcast = 0;
}

void G2IO_Connections_Dispose(G2IO_Connections& bindings)
{
    G2IO_Connections_Detach(bindings);
    LinkedList_Clear(bindings.list);
}

void G2IO_Connections_DisposePtr(Owned<G2IO_Connections>& bindings)
{
    DisposePtr<G2IO_Connections_Dispose>(bindings);
}

int G2IO_Connections_Get(const G2IO_Connections& bindings, const ComValue& target, G2IO_Connection*& out)
{
    out =
        LinkedList_Find(bindings.list, [&](const G2IO_Connection& connection) { return connection.target == target; });
    return out ? 0 : 1;
}

int G2IO_Connections_Add(G2IO_Connections& bindings, const ComValue& target, Mode mode, bool dynamic,
                         G2IO_Connection*& out)
{
    if (G2IO_Connections_Get(bindings, target, out) == 0)
        return 1;
    Owned<G2IO_Connection> connection;
    if (G2IO_Connection_InitializePtr(*bindings.point, target, mode, dynamic, connection) != 0 ||
        LinkedList_AddLast(bindings.list, std::move(connection)) != 0)
        return -1;
    out = LinkedList_GetLast(bindings.list);
    return 0;
}

Owned<G2IO_Connection> G2IO_Connections_Remove(G2IO_Connections& bindings, G2IO_Connection& connection)
{
    return LinkedList_Remove(bindings.list, &connection);
}

int G2IO_Connections_SetList(G2IO_Connections& bindings, const jansson_t* list, bool loading)
{
    for (G2IO_Connection& connection : bindings.list)
        connection.removeMark = true;

    bool changed = false;
    for (const jansson_t* element : JsonElements(list))
        changed |= ApplyElement(bindings, element);

    for (G2IO_Connection& connection : bindings.list) {
        if (connection.removeMark) {
            G2IO_Connections_Remove(bindings, connection);
            changed = true;
        }
    }

    if (g_G2IODevice)
        G2IODevice_ClearDynamicConnections(*g_G2IODevice);
    if (changed && !loading && jansson_object_set(bindings.point->settings, "con", list) == 0)
        G2IO_SetEvent(*bindings.point, G2IOEventFlags::SettingsChanged);
    return 0;
}

Json G2IO_Connections_GetList(const G2IO_Connections& bindings)
{
    if (bindings.list.m_Count == 0)
        return nullptr;
    Json list = jansson_array();
    for (const G2IO_Connection& connection : bindings.list) {
        Json_Append(list, jansson_object({{"id", ComValue_ToString(connection.target)},
                                          {"mode", connection.mode},
                                          {"dynamic", connection.dynamic}}));
    }
    return list;
}

void G2IO_Connections_ClearDynamicConnections(G2IO_Connections& bindings)
{
    for (G2IO_Connection& connection : bindings.list) {
        if (connection.dynamic)
            G2IO_Connection_Clear(connection);
    }
}

int G2IO_Connections_RemoteEvents(G2IO_Connections& bindings, const G2IO_Push& push, MonotonicMs now)
{
    const auto shutsOut = [&push](const G2IO_Connection& other) {
        return other.mode == Mode::Exclusive && other.target != push.source;
    };
    if (LinkedList_Find(bindings.list, shutsOut)) {
        wrintf("foundOtherWithStatic = True\r\n");
        return 1;
    }

    G2IO_Connection* connection = nullptr;
    if (const int result = G2IO_Connections_Add(bindings, push.source, push.mode, true, connection); result < 0) {
        wrintf("G2IO_Connections_Add: %i\r\n", result);
        return -1;
    }
    if (const int result = G2IO_Connection_RemoteEvents(*connection, push, now); result != 0) {
        wrintf("G2IO_Connection_RemoteEvents: %i\r\n", result);
        return -2;
    }
    return 0;
}

void G2IO_Connections_SetEvent(G2IO_Connections& bindings, G2IOEventFlags events)
{
    bindings.pendingEvents |= events;
    for (G2IO_Connection& connection : bindings.list)
        G2IO_Connection_SetEvent(connection, events);
}

bool G2IO_Connections_GetWritable(const G2IO_Connections& bindings)
{
    return !LinkedList_Find(bindings.list,
                            [](const auto& connection) { return !G2IO_Connection_GetWritable(connection); });
}

void G2IO_Connections_Work(G2IO_Connections& bindings, MonotonicMs now)
{
    for (G2IO_Connection& connection : bindings.list) {
        if (bindings.point->service && !G2IO_Connection_Work(connection, now))
            G2IO_Connections_Remove(bindings, connection);
    }
}

G2IO_TransmitResult G2IO_Connections_Transmit(G2IO_Connections& bindings, bool allowed, MonotonicMs now)
{
    if (bindings.broadcast)
        return G2IO_TransmitResult::InFlight;
    if (std::exchange(bindings.finished, false))
        return G2IO_TransmitResult::Finished;
    const G2IO* point = bindings.point;
    if (!allowed || !point || !point->service || !IsBroadcastDue(bindings, *point->service, now))
        return G2IO_TransmitResult::Nothing;

    const ComEnvelope envelope{
        ComMessage_Type::Message, "Events", {}, Bind<G2IO_Connections_BroadcastCallback>(bindings)};
    bindings.broadcast = ComFields_Send(point->service->childSession, envelope, kG2IOMessageVersion, point->id,
                                        OrRefresh(bindings.pendingEvents), point->value);
    if (!bindings.broadcast)
        return G2IO_TransmitResult::Nothing;
    bindings.lastBroadcast = now;
    bindings.pendingEvents = G2IOEventFlags::None;
    return G2IO_TransmitResult::Sent;
}

int G2IO_Connections_BroadcastCallback(G2IO_Connections& bindings, ComMessage_Event event, ComMessage& /*message*/,
                                       ComMessage* /*argument*/, MonotonicMs /*now*/)
{
    if (event == ComMessage_Event::Removed) {
        bindings.broadcast = nullptr;
        bindings.finished = true;
    }
    return 0;
}
