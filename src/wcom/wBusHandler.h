#pragma once

#include "core/worker/StateMachineTask.h"
#include "wcom/wBus.h"

/// Keeps the buses by name, and works them all from one task.
struct wBusHandler {
    ComValue name = kMainBusName;
    TaskHandle task;
    OwnedList<wBus> buses;
    Weak<wBus> mainBus;
};

extern Owned<wBusHandler> g_BusHandler;

/// Starts the task and makes the main bus. Returns 0; 1 when the handler exists; -1 without memory.
[[nodiscard]] int wBusHandler_Initialize();

/// Null without the handler.
wBus* wBusHandler_GetMainBus();

/// Returns 0; 1 when there is none.
[[nodiscard]] int wBusHandler_GetBus(const ComValue& name, wBus** out);

/// Returns 0 with a new bus; 1 with one that exists; -1 without the handler; -1 or -2 without memory.
[[nodiscard]] int wBusHandler_GetOrCreateBus(const ComValue& name, wBus** out);

void wBusHandler_DestroyBus(wBus& bus);

/// Null without the handler.
const OwnedList<wBus>* wBusHandler_GetList();

void wBusHandler_Work(MonotonicMs now);
void wBusHandler_TaskWork(StateMachineTask& task, MonotonicMs now);

/// Frees every bus, and the handler if there is one. Returns 0.
int wBusHandler_Dispose();
