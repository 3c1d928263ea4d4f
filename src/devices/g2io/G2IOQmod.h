#pragma once

// The app "G2IO", which runs `g_G2IODevice` from its start to its stop.

inline constexpr const char* kG2IOAppID = "ff302c25-6989-428a-8e10-e1052796185b";

/// Registers the app. Returns as `Qmod_Initialize`.
[[nodiscard]] int G2IOQmod_Initialize();

/// Returns 0; -1 when the app is not registered; -2, printed, when the service cannot be made.
[[nodiscard]] int G2IOQmod_Start();

/// Returns 0; -1 when the app is not registered.
int G2IOQmod_Stop();

void G2IOQmod_Dispose();
