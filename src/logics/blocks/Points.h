#pragma once

// The point blocks of an app, as the inline page that runs it sees them: each is a port of the page, by its "Name".

#include "logics/LogicsApp.h"

/// The value of the app's first output block with that type and name, or null.
void* PointBlocks_FindOutput(const LogicsApp& app, LogicsPort port);

/// The slot that feeds the app's first input block with that type and name, or null.
InputSlot* PointBlocks_FindInput(const LogicsApp& app, LogicsPort port);
