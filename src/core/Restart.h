#pragma once

/// Replaces this process with a new run of the command line that `main` was given, word for word and without a shell.
/// The program is looked up by its path again, since an update has just replaced the file; a name without a slash, in
/// the folders of PATH. When it cannot be run, a file that is no program for this machine included, that goes to the
/// console and to "daemon.log", and the process ends with status 1.
[[noreturn]] void RestartProgram(char* const* argv);
