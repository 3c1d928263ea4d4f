#pragma once

/// Call this before anything is opened. It puts "/dev/null" in the place of each standard stream that is closed:
/// the next file or socket would get that number, and be read for keys or written with log lines.
void Console_Initialize();

/// Whether a key waits on standard input; it stays there for `getchar`. Never blocks, and leaves the terminal as it
/// found it.
bool kbhit();

/// Acts on one waiting key: 'c' clears the screen, 's' toggles the statistics. Returns false on 'q', which quits.
[[nodiscard]] bool Console_Work();
