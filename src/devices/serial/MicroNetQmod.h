#pragma once

#include "core/apps/Qmod.h"

struct MicroNet;

/// Makes `MicroNet` an app that tools can enable and disable.
struct MicroNetQmod : Qmod {
    std::string serialPath;
    Owned<MicroNet> net; ///< While started.

    MicroNetQmod();
    ~MicroNetQmod();
};

extern Owned<MicroNetQmod> g_MicroNetQmod;

/// Returns as `Qmod_Initialize`.
[[nodiscard]] int MicroNetQmod_Initialize(std::string_view serialPath);

/// Returns 0; -1 without the record; -2, printed, when the network cannot be made.
int MicroNetQmod_Start();

/// Returns 0; -1 without the record.
int MicroNetQmod_Stop();

void MicroNetQmod_Dispose();
