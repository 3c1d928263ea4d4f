#include "wcom/wBus.h"

#include "Libs/Log.h"
#include "wcom/wComRecords.h"

int wBus_Initialize(wBus& bus, const ComValue& name)
{
    Renew(bus);
    bus.name = name.IsNone() ? kMainBusName : name;
    if (wBus_CreateInterface(bus, "BUS", true, bus.ownInterface) != 0)
        return -1;
    if (wComTransport_InitializePtr(bus.transport) != 0) {
        wBus_DestroyInterface(bus, bus.ownInterface);
        return -2;
    }

    wComTransport& transport = *bus.transport;
    bus.ownInterface->m_FuncOut = {Bind<wComTransport_NextMessage>(transport),
                                   Bind<wComTransport_MessageReceived>(transport)};
    transport.m_FuncMax = {Bind<wBus_GetMaxSize>(bus)};
    return 0;
}

int wBus_InitializePtr(const ComValue& name, Owned<wBus>& out)
{
    Owned<wBus> bus = MakeOwned<wBus>();
    if (!bus)
        return -1;
    if (const int result = wBus_Initialize(*bus, name); result != 0) {
        wrintf("wBus_Initialize(): %i\r\n", result);
        return -2;
    }
    out = std::move(bus);
    return 0;
}

int wBus_CreateInterface(wBus& bus, std::string_view name, bool noRoute, Weak<wBusInterface>& out)
{
    Owned<wBusInterface> interface;
    if (wBusInterface_InitializePtr(bus, name, noRoute, interface) != 0)
        return -1;
    return AppendCreated(bus.interfaces, std::move(interface), &out);
}

void wBus_DestroyInterface(wBus& bus, Weak<wBusInterface>& interface)
{
    LinkedList_Remove(bus.interfaces, interface.Get());
    interface = nullptr;
}

int wBus_GetMaxSize(wBus& bus, ComMessage& message)
{
    int smallest = kComMaxPayload;
    for (wBusInterface& interface : bus.interfaces)
        smallest = std::min(smallest, wBusInterface_GetMaxSize(interface, message));
    return smallest;
}

int wBus_MessageReceived(wBus& bus, const wBusInterface& from, ComMessage& message, MonotonicMs now)
{
    if (message.network.IsNone() && message.destination.IsNone())
        return 0;

    const uint32_t start = Buffer_GetReadAddress(message.body);
    for (wBusInterface& interface : bus.interfaces) {
        if (&interface == &from)
            continue;
        wBusInterface_QueueMessage(interface, message, now);
        Buffer_SetReadAddress(message.body, start);
    }
    return 1;
}

int wBus_NextMessage()
{
    return 0;
}

int wBus_GetBestInterface(const wBus& bus, const ComMessage& message, wBusInterface*& out)
{
    const wBusRoute* best = nullptr;
    for (wBusInterface& interface : bus.interfaces) {
        wBusRoute* route = nullptr;
        if (interface.noRoute || wBusInterface_GetRoute(interface, message.network, message.destination, &route) != 0)
            continue;
        if (!best || std::pair(route->hopCount, route->time) < std::pair(best->hopCount, best->time)) {
            best = route;
            out = &interface;
        }
    }
    return best ? 0 : 1;
}

void wBus_Work(wBus& bus, MonotonicMs now)
{
    const Weak<wBus> alive = &bus;
    if (bus.transport)
        wComTransport_Work(*bus.transport, now);
    if (!alive)
        return;
    for (wBusInterface& interface : bus.interfaces)
        wBusInterface_Work(interface, now);
}

void wBus_Dispose(wBus& bus)
{
    wrintf("wBus_Dispose: %p\r\n", static_cast<void*>(&bus));
    wBus_DestroyInterface(bus, bus.ownInterface);
    wComTransport_DisposePtr(bus.transport);
    LinkedList_Dispose(bus.interfaces);
    bus.ReleaseWatchers();
}

void wBus_DisposePtr(Owned<wBus>& bus)
{
    DisposePtr<wBus_Dispose>(bus);
}
