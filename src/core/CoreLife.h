#pragma once

// The start, the main loop's step and the shutdown of `g_OrvaCore`, and of everything that the services stand on.

#include "Libs/Clock.h"
#include "core/MacAddress.h"

/// Brings the runtime up. No failure stops it: a controller without its cloud or its keys still runs the building.
/// Without `address` the identity ends in the last six bytes of the product's UUID. Returns 0.
int OrvaCore_Init(const MacAddress* address);

/// One pass of the worker. It raises `g_OrvaCore.reboot` once a reboot is due. Returns the time of the pass.
MonotonicMs OrvaCore_Work();

/// Only announces the check, 30 s after the start. The updater keeps its own schedule.
void OrvaCore_CheckOTA();

/// Stops every app, and then what they stand on.
void OrvaCore_Dispose();
