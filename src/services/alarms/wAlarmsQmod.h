#pragma once

// The app "Alarms", which starts and stops `g_Alarms`.

/// Returns 0; 1 when it is registered already; -1 without memory; -2, printed, when it cannot be registered.
[[nodiscard]] int wAlarmsQmod_Initialize();
void wAlarmsQmod_Dispose();

/// Returns 0; -1 without the app, or, printed, when the service cannot be made.
int wAlarmsQmod_Start();

/// Returns 0; -1 without the app.
int wAlarmsQmod_Stop();
