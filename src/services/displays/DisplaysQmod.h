#pragma once

// The app "Displays", which starts and stops `g_Displays`.

/// Returns 0; 1 when it is registered already; -1 without memory; -2, printed, when it cannot be registered.
[[nodiscard]] int DisplaysQmod_Initialize();
void DisplaysQmod_Dispose();

/// Returns 0; -1, printed, when the service cannot be made.
int DisplaysQmod_Start();

/// Returns 0; -1 without the app.
int DisplaysQmod_Stop();
