#pragma once

// The glue between a service and the app framework:
//
//     struct PumpQmod : Qmod {
//         Owned<Pump> pump; ///< While started.
//     };
//     Owned<PumpQmod> g_PumpQmod;
//
//     int PumpQmod_Initialize()
//     {
//         return Qmod_Initialize(g_PumpQmod, {"<uuid>", "Pump", "<icon>"},
//                                {.start = Bind<PumpQmod_Start>(), .stop = Bind<PumpQmod_Stop>()});
//     }
//
//     void PumpQmod_Dispose()
//     {
//         if (g_PumpQmod)
//             PumpQmod_Stop();
//         g_PumpQmod.reset();
//     }

#include "core/apps/App.h"

struct AppIdentity {
    const char* id;
    const char* name;
    const char* icon;
};

/// The base of a service's glue record. When the record goes, its app stays listed, with its settings, but calls the
/// service no more.
struct Qmod {
    Weak<App> app; ///< Owned by the registry.

    ~Qmod();
};

/// For `Qmod_Initialize`. Returns 0; -2, printed, when the app cannot be registered.
[[nodiscard]] int Qmod_Register(Qmod& module, const AppIdentity& identity, const AppCallbacks& callbacks);

/// Makes the glue record and registers its app, enabled by default; the task "Apps" then starts it. After a disposal
/// the same app is taken up, and starts once more. Returns 0; 1 while the record is there; -1 without memory; -2,
/// printed, when the app cannot be registered.
template <std::derived_from<Qmod> Module>
[[nodiscard]] int Qmod_Initialize(Owned<Module>& module, const AppIdentity& identity, const AppCallbacks& callbacks)
{
    if (module && module->app)
        return 1;
    module.reset();
    return InitializePtr<Qmod_Register>(module, identity, callbacks);
}
