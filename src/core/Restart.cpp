#include "core/Restart.h"

#include "Libs/Log.h"
#include "core/Daemon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void RestartProgram(char* const* argv)
{
    const char* path = argv[0] ? argv[0] : "";
    std::fflush(nullptr);
    execvp(path, argv);
    // The supervisor's console may be nobody's, so the reason goes to its log as well.
    const char* reason = std::strerror(errno);
    wrintf("Failed to restart %s: %s\r\n", path, reason);
    Daemon_Log("Failed to restart %s: %s", path, reason);
    std::exit(EXIT_FAILURE);
}
