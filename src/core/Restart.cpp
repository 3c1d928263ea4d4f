#include "core/Restart.h"

#include "Libs/Log.h"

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
    wrintf("Failed to restart %s: %s\r\n", path, std::strerror(errno));
    std::exit(EXIT_FAILURE);
}
