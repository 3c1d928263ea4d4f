#pragma once

// The controller's own app. Starting it brings up the services of the building.

#include "core/apps/App.h"
#include "network/SimpleHTTPClient.h"

extern Weak<App> g_OrvaController;

/// Registers the app. Returns 0; -1, printed.
int OrvaController_Init();

/// Only says so: the registry stops and frees the app.
void OrvaController_Dispose();

/// Starts each service or registers its app, and logs its result. A service that is still up answers 1. Returns 0.
int OrvaController_Start();

void OrvaController_Work(MonotonicMs now);

/// Disposes the smart relays, the logic engine, G2IO and the virtual devices. The other services stay up. Returns 0.
int OrvaController_Stop();

/// Prints the outcome of a request, for trying one out.
void OrvaController_HTPPCallback(SimpleHTTPClientEvent event, SimpleHTTPClient& request);
