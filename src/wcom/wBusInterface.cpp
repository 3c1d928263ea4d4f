#include "wcom/wBusInterface.h"

#include "Libs/Log.h"
#include "wcom/wBus.h"
#include "wcom/wComNetwork.h"
#include "wcom/wComRecords.h"

namespace {

/// A message that has come this far is taken to be going round in circles.
constexpr uint8_t kMaxHops = 4;

void NoteHearing(wBusRoute& route, const ComMessage& message, uint64_t sequence, const char* label)
{
    route = {message.network, message.source, message.hopCount, sequence, message.startTime};
    ComMessage_Print(label, message);
}

} // namespace

int wBusInterface_Initialize(wBusInterface& interface, wBus& bus, std::string_view name, bool noRoute)
{
    Renew(interface);
    interface.bus = &bus;
    interface.noRoute = noRoute;
    if (wString_Set(interface.name, name.empty() ? "interface" : name) != 0 ||
        ComMessage_InitializePtr(ComMessage_Type::None, kComBodyExpandable, interface.workMessage) != 0)
        return -1;
    wrintf("wBusInterface \"%s\" created on bus\r\n", interface.name.CString());
    return 0;
}

int wBusInterface_InitializePtr(wBus& bus, std::string_view name, bool noRoute, Owned<wBusInterface>& out)
{
    Owned<wBusInterface> interface = MakeOwned<wBusInterface>();
    if (!interface)
        return -1;
    if (const int result = wBusInterface_Initialize(*interface, bus, name, noRoute); result != 0) {
        wrintf("wBusInterface_Initialize(%.*s): %i\r\n", PRINTF_VIEW(name), result);
        return -2;
    }
    out = std::move(interface);
    return 0;
}

void wBusInterface_Attach(wBusInterface& interface, wComNetwork& network)
{
    network.m_FuncOut = {Bind<wBusInterface_NextMessage>(interface), Bind<wBusInterface_MessageReceived>(interface)};
    interface.m_FuncMax = {Bind<wComNetwork_GetMaxSize>(network)};
}

int wBusInterface_Enable(wBusInterface& interface)
{
    interface.enabled = true;
    return 1;
}

void wBusInterface_Disable(wBusInterface& interface)
{
    interface.enabled = false;
}

void wBusInterface_SetNetworkID(wBusInterface& interface, const ComValue& networkID)
{
    interface.networkID = networkID;
}

int wBusInterface_GetMaxSize(wBusInterface& interface, ComMessage& message)
{
    return interface.m_FuncMax.MaxSizeOr(kComMaxPayload, message);
}

int wBusInterface_MessageReceived(wBusInterface& interface, ComMessage& message, MonotonicMs now)
{
    if (!interface.enabled || !interface.bus)
        return 0;
    if (message.hopCount >= kMaxHops) {
        wrintf("wBusInterface \"%s\" message ignored! Hops: %i\r\n", interface.name.CString(), message.hopCount);
        return 0;
    }
    return wBus_MessageReceived(*interface.bus, interface, message, now);
}

int wBusInterface_NextMessage(wBusInterface& interface, ComMessage& out, MonotonicMs /*now*/)
{
    if (!interface.enabled)
        return 0;
    const Owned<ComMessage> oldest = Queue_Pop(interface.queue);
    return oldest && ComMessage_Copy(out, *oldest) == 0;
}

int wBusInterface_QueueMessage(wBusInterface& interface, ComMessage& message, MonotonicMs now)
{
    if (!interface.enabled)
        return 0;
    if (interface.m_FuncOut.received)
        return interface.m_FuncOut.received(message, now);

    if (interface.queueLimit > 0 && interface.queue.m_Count >= interface.queueLimit) {
        wrintf("wBusInterface \"%s\" message lost! Queue buffer full! (%i >= %i). Clearing queue...\r\n",
               interface.name.CString(), interface.queue.m_Count, interface.queueLimit);
        wBusInterface_ClearQueue(interface);
    }
    Owned<ComMessage> copy = MakeMessageLike(message);
    if (!copy) {
        wrintf("wBusInterface message lost! Out of memory!\r\n");
        return 1;
    }
    Buffer_AddBufferFill(copy->body, message.body.Unread());
    if (!Queue_Enqueue(interface.queue, std::move(copy))) {
        wrintf("wBusInput message lost! Failed to queue!\r\n");
        return 0;
    }
    return 1;
}

void wBusInterface_Work(wBusInterface& interface, MonotonicMs now)
{
    if (!interface.enabled || !interface.m_FuncOut.next || !interface.workMessage)
        return;

    // Held here meanwhile, the message survives a callback that destroys the interface.
    Owned<ComMessage> message = std::move(interface.workMessage);
    const Weak<wBusInterface> alive = &interface;
    ComMessage_Reset(*message);
    if (interface.m_FuncOut.next(*message, now) > 0 && alive) {
        message->sequence = ComValue::UI64(interface.sequence++);
        wBus_MessageReceived(*interface.bus, interface, *message, now);
    }
    if (alive)
        interface.workMessage = std::move(message);
}

void wBusInterface_ClearQueue(wBusInterface& interface)
{
    Queue_Clear(interface.queue);
}

void wBusInterface_Dispose(wBusInterface& interface)
{
    Renew(interface);
}

void wBusInterface_DisposePtr(Owned<wBusInterface>& interface)
{
    DisposePtr<wBusInterface_Dispose>(interface);
}

int wBusInterface_GetRoute(const wBusInterface& interface, const ComValue& network, const ComValue& destination,
                           wBusRoute** out)
{
    const auto leadsThere = [&](const wBusRoute& route) {
        return route.network == network && route.source == destination;
    };
    return ReportFound(LinkedList_Find(interface.routes, leadsThere), out);
}

int wBusInterface_SetRoute(wBusInterface& interface, const ComMessage& message, wBusRoute** out)
{
    if (message.network.IsNone() || message.source.IsNone())
        return -1;
    const uint64_t sequence = message.sequence.type == ComValue_Type::UI64 ? message.sequence.Get<uint64_t>() : 0;

    wBusRoute* route = nullptr;
    if (wBusInterface_GetRoute(interface, message.network, message.source, &route) != 0) {
        Owned<wBusRoute> added = MakeOwned<wBusRoute>();
        if (!added || AppendCreated(interface.routes, std::move(added), out) != 0) {
            wrintf("wBusInterface_SetRoute: Out of memory!\r\n");
            return -2;
        }
        NoteHearing(*LinkedList_GetLast(interface.routes), message, sequence, "Adding route");
        return 0;
    }

    ReportFound(route, out);
    if (sequence < route->sequence)
        return 2;
    if (message.hopCount < route->hopCount)
        NoteHearing(*route, message, sequence, "Updated route");
    return 1;
}

void wBusInterface_RemoveRoute(wBusInterface& interface, const wBusRoute& route)
{
    LinkedList_Remove(interface.routes, &route);
}
