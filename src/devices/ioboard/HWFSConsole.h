#pragma once

#include "devices/ioboard/HWFS.h"

/// A command line for looking into a file system by hand, with one current directory and at most one open file.
struct HWFSConsole {
    HWFS* fs = nullptr; ///< Borrowed.
    int directory = -1; ///< A slot.
    int file = -1;      ///< A slot, or -1.
};

/// Starts in "/". Returns 0; -1 with `RootNotFound`.
[[nodiscard]] int HWFS_NewGUI(HWFS& fs, HWFSConsole& console);

/// Runs one command and prints its outcome. Blanks part the words, except between double quotes, which stay in the
/// word. Returns 0; 1 when the user wants to leave; -1 for an empty line.
[[nodiscard]] int HWFS_GUI_RunCommand(HWFSConsole& console, std::string_view line);
