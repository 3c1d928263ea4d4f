#include "wcom/wBusHandler.h"

#include "core/worker/StateMachineWorker.h"
#include "wcom/wComRecords.h"

#include <cstdio>

Owned<wBusHandler> g_BusHandler;

int wBusHandler_Initialize()
{
    if (g_BusHandler)
        return 1;
    g_BusHandler = MakeOwned<wBusHandler>();
    if (!g_BusHandler)
        return -1;

    g_BusHandler->task = StateMachineWorker_CreateTask(Bind<wBusHandler_TaskWork>(), "wBusHandler");
    wBus* mainBus = nullptr;
    if (!g_BusHandler->task || wBusHandler_GetOrCreateBus(g_BusHandler->name, &mainBus) < 0) {
        wBusHandler_Dispose();
        return -1;
    }
    g_BusHandler->mainBus = mainBus;
    return 0;
}

wBus* wBusHandler_GetMainBus()
{
    return g_BusHandler ? g_BusHandler->mainBus.Get() : nullptr;
}

int wBusHandler_GetBus(const ComValue& name, wBus** out)
{
    if (!g_BusHandler)
        return 1;
    return ReportFound(LinkedList_Find(g_BusHandler->buses, [&](const wBus& bus) { return bus.name == name; }), out);
}

int wBusHandler_GetOrCreateBus(const ComValue& name, wBus** out)
{
    if (wBusHandler_GetBus(name, out) == 0)
        return 1;
    Owned<wBus> bus;
    if (!g_BusHandler || wBus_InitializePtr(name, bus) != 0)
        return -1;
    const int result = AppendCreated(g_BusHandler->buses, std::move(bus), out);
    if (result != 0)
        std::puts("FAILED7!");
    return result;
}

void wBusHandler_DestroyBus(wBus& bus)
{
    if (!g_BusHandler)
        return;
    Owned<wBus> removed = LinkedList_Remove(g_BusHandler->buses, &bus);
    wBus_DisposePtr(removed);
}

const OwnedList<wBus>* wBusHandler_GetList()
{
    return g_BusHandler ? &g_BusHandler->buses : nullptr;
}

void wBusHandler_Work(MonotonicMs now)
{
    if (!g_BusHandler)
        return;
    for (wBus& bus : g_BusHandler->buses)
        wBus_Work(bus, now);
}

void wBusHandler_TaskWork(StateMachineTask& /*task*/, MonotonicMs now)
{
    wBusHandler_Work(now);
}

int wBusHandler_Dispose()
{
    if (const Owned<wBusHandler> handler = std::move(g_BusHandler)) {
        while (Owned<wBus> bus = LinkedList_RemoveFirst(handler->buses))
            wBus_Dispose(*bus);
    }
    return 0;
}
