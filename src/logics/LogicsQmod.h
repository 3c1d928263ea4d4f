#pragma once

#include "core/apps/Qmod.h"
#include "logics/Logics.h"

inline constexpr const char* kLogicsAppID = "b999e320-d113-4907-9ba5-3da944334b15";

/// The app "Logics", which runs the engine in the folder of that name.
struct LogicsQmod : Qmod {
    LogicsBlockTypes blockTypes = nullptr;
    Owned<Logics> engine; ///< While started.
};

extern Owned<LogicsQmod> g_LogicsQmod;

/// Registers the app. Returns as `Qmod_Initialize`.
[[nodiscard]] int LogicsQmod_Initialize(LogicsBlockTypes blockTypes);
void LogicsQmod_Dispose();

/// Makes a new engine, which loads its apps from disk. Returns 0; -1 without the record, or when the engine fails.
[[nodiscard]] int LogicsQmod_Start();

/// Returns 0; -1 without the record.
int LogicsQmod_Stop();
