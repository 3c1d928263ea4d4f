#include "devices/g2io/G2IO_Connection.h"

#include "devices/g2io/G2IODevice.h"
#include "devices/g2io/G2IOInternal.h"
#include "wcom/ComFields.h"

namespace {

constexpr uint64_t kTimeoutMs = 180'000;
constexpr uint64_t kRemoteSourceTimeoutMs = 3'600'000;
constexpr uint64_t kSearchPeriodMs = 1'000;
constexpr uint64_t kPushGapMs = 500;
constexpr uint64_t kRefreshPeriodMs = 60'000;

/// So many pushes to a target on this controller follow each other closely, before the refresh slows down.
constexpr uint32_t kEagerPushes = 10;

/// Logs a line whose format takes the ids of the point and of the target, in that order.
void LogEnds(const G2IO_Connection& connection, const char* format)
{
    wrintf(format, ValueText(connection.point->id).CString(), ValueText(connection.target).CString());
}

/// After a time-out or a clearing. Returns whether the connection lives on.
bool Survives(G2IO_Connection& connection)
{
    connection.pushCount = 0;
    if (connection.dynamic)
        wrintf("Disposing dynamic created connection %s\r\n", ComValue_ToString(connection.point->id));
    return !connection.dynamic;
}

bool SurvivesTimeout(G2IO_Connection& connection, MonotonicMs now)
{
    if (connection.deadline == 0)
        connection.deadline = now + kTimeoutMs;
    const bool wasTimedOut = std::exchange(connection.timedOut, now >= connection.deadline);
    if (wasTimedOut || !connection.timedOut)
        return true;
    LogEnds(connection, "Connection from %s to %s has timed out!\r\n");
    return Survives(connection);
}

bool SurvivesClearing(G2IO_Connection& connection)
{
    if (!std::exchange(connection.cleared, false))
        return true;
    LogEnds(connection, "Connection from %s to %s has been cleared!\r\n");
    return Survives(connection);
}

bool IsSource(const G2IO_Connection& connection)
{
    return connection.point->m_Direction == G2IO_Direction_Output;
}

bool HasNewsOrNeedsRefresh(const G2IO_Connection& connection, MonotonicMs now)
{
    return connection.pendingEvents != G2IOEventFlags::None || now - connection.lastPush >= kRefreshPeriodMs;
}

G2IO_Push MakePush(const G2IO_Connection& connection)
{
    const bool exclusive = connection.mode == G2IO_ConnectionMode::Exclusive;
    return {.source = connection.point->id,
            .events = exclusive ? OrRefresh(connection.pendingEvents) : connection.pendingEvents,
            .mode = connection.mode,
            .value = connection.point->value};
}

void MarkPushed(G2IO_Connection& connection, MonotonicMs now)
{
    connection.lastPush = now;
    connection.pendingEvents = G2IOEventFlags::None;
}

void DetachSlot(G2IO_Connection& connection)
{
    if (G2IODevice_Item* slot = std::exchange(connection.slot, nullptr))
        G2IODevice_Detach(*connection.point->service, *slot);
}

void WorkRemote(G2IO_Connection& connection, MonotonicMs now)
{
    if (!IsSource(connection) || connection.inFlight || now - connection.lastPush < kPushGapMs ||
        !HasNewsOrNeedsRefresh(connection, now))
        return;

    const G2IO_Push push = MakePush(connection);
    const ComEnvelope envelope{ComMessage_Type::Request, "Events", connection.remoteAddress,
                               Bind<G2IO_Connection_EventsCallback>(connection)};
    connection.inFlight = ComFields_Send(connection.point->service->childSession, envelope, kG2IOMessageVersion,
                                         connection.target, push.source, push.events, push.mode, push.value);
    if (connection.inFlight)
        MarkPushed(connection, now);
}

void WorkLocal(G2IO_Connection& connection, MonotonicMs now)
{
    G2IO* target = connection.slot->point;
    if (!target) {
        DetachSlot(connection);
        return;
    }
    const bool eager = connection.pushCount < kEagerPushes && now - connection.lastPush >= kPushGapMs;
    if (!IsSource(connection) || !(eager || HasNewsOrNeedsRefresh(connection, now)))
        return;

    const G2IO_Push push = MakePush(connection);
    MarkPushed(connection, now);
    ++connection.pushCount;
    const int result = G2IO_RemoteEvents(*target, push, now);
    if (result == 0)
        connection.deadline = now + kTimeoutMs;
    else if (result == 1)
        LogEnds(connection, "Warning! G2IO_RemoteEvents(%s) connected to %s result in a collision!\r\n");
    else
        wrintf("Warning! G2IO_RemoteEvents(%s): %i\r\n", ComValue_ToString(push.source), result);
}

void Search(G2IO_Connection& connection, MonotonicMs now)
{
    if (now < connection.nextSearch)
        return;
    connection.nextSearch = now + kSearchPeriodMs;

    G2IODevice& service = *connection.point->service;
    connection.slot = G2IODevice_Attach(service, connection.target);
    if (connection.slot) {
        connection.pushCount = 0;
        LogEnds(connection, "G2IO %s is connected to internal G2IO %s\r\n");
        return;
    }

    LogEnds(connection, "G2IO %s is searching for G2IO %s\r\n");
    if (connection.inFlight)
        return;
    const ComEnvelope envelope{
        ComMessage_Type::Request, "Search", {}, Bind<G2IO_Connection_BroadcastCallback>(connection)};
    connection.inFlight = ComFields_Send(service.childSession, envelope, kG2IOMessageVersion, connection.target);
}

} // namespace

G2IO_Connection::~G2IO_Connection()
{
    G2IO_Connection_Dispose(*this);
}

int G2IO_Connection_Initialize(G2IO_Connection& connection, G2IO& point, const ComValue& target,
                               G2IO_ConnectionMode mode, bool dynamic)
{
    connection.point = &point;
    connection.target = target;
    connection.mode = mode;
    connection.dynamic = dynamic;
    if (dynamic)
        LogEnds(connection, "Dynamic connection %s created to %s\r\n");
    return 0;
}

int G2IO_Connection_InitializePtr(G2IO& point, const ComValue& target, G2IO_ConnectionMode mode, bool dynamic,
                                  Owned<G2IO_Connection>& out)
{
    return InitializePtrOrPrint<G2IO_Connection_Initialize>("G2IO_Connection_Initialize", out, point, target, mode,
                                                            dynamic);
}

void G2IO_Connection_Detach(G2IO_Connection& connection)
{
    DetachSlot(connection);
    if (ComMessage* message = std::exchange(connection.inFlight, nullptr))
        ComMessage_RemoveCallback(*message, &connection);
}

void G2IO_Connection_Dispose(G2IO_Connection& connection)
{
    if (!connection.point)
        return;
    wrintf("G2IO_Connection_Dispose %s\r\n", ComValue_ToString(connection.point->id));
    G2IO_Connection_Detach(connection);
    connection.point = nullptr;
}

void G2IO_Connection_DisposePtr(Owned<G2IO_Connection>& connection)
{
    DisposePtr<G2IO_Connection_Dispose>(connection);
}

void G2IO_Connection_Clear(G2IO_Connection& connection)
{
    connection.cleared = true;
}

void G2IO_Connection_SetEvent(G2IO_Connection& connection, G2IOEventFlags events)
{
    connection.pendingEvents |= events;
}

bool G2IO_Connection_GetWritable(const G2IO_Connection& connection)
{
    return connection.timedOut || connection.mode == G2IO_ConnectionMode::Shared;
}

int G2IO_Connection_RemoteEvents(G2IO_Connection& connection, const G2IO_Push& push, MonotonicMs now)
{
    connection.deadline = now + (connection.slot ? kTimeoutMs : kRemoteSourceTimeoutMs);
    connection.mode = push.mode;
    if (HasAny(push.events, G2IOEventFlags::ValueChanged | G2IOEventFlags::Refresh))
        G2IO_SetValue(*connection.point, push.value);
    return 0;
}

bool G2IO_Connection_Work(G2IO_Connection& connection, MonotonicMs now)
{
    if (!SurvivesTimeout(connection, now) || !SurvivesClearing(connection))
        return false;

    if (!connection.remoteAddress.IsNone())
        WorkRemote(connection, now);
    else if (connection.slot)
        WorkLocal(connection, now);
    else
        Search(connection, now);
    return true;
}

int G2IO_Connection_EventsCallback(G2IO_Connection& connection, ComMessage_Event event, ComMessage& /*message*/,
                                   ComMessage* /*response*/, MonotonicMs /*now*/)
{
    if (event == ComMessage_Event::Removed)
        connection.inFlight = nullptr;
    return 0;
}

int G2IO_Connection_BroadcastCallback(G2IO_Connection& connection, ComMessage_Event event, ComMessage& message,
                                      ComMessage* response, MonotonicMs now)
{
    if (event != ComMessage_Event::Response)
        return G2IO_Connection_EventsCallback(connection, event, message, response, now);

    // "Not published" counts too, or an input that such a point feeds would search for it every second for ever.
    connection.remoteAddress = response->source;
    wrintf("G2IO %s is connected to external G2IO %s > %s\r\n", ValueText(connection.point->id).CString(),
           ValueText(connection.remoteAddress).CString(), ValueText(connection.target).CString());
    return kComRequestDone;
}
