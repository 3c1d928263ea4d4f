#include "core/Restart.h"

#include "Libs/Log.h"
#include "core/Daemon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

/// Where a name without a slash is looked for when the environment names no folders.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

/// Runs the file itself and never hands it to a shell: the C library's lookup does that with a file that the kernel
/// refuses, and a downloaded error page would then run as commands. A name without a slash is looked for in the
/// folders of PATH. Returns only when nothing runs, with `errno` saying why.
void Execute(const char* path, char* const* argv)
{
    if (*path == '\0' || std::strchr(path, '/') != nullptr) {
        execv(path, argv);
        return;
    }
    const char* named = std::getenv("PATH");
    std::string_view folders = named ? std::string_view(named) : kDefaultSearchPath;
    bool denied = false;
    while (true) {
        const size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + path;
        execv(candidate.c_str(), argv);
        // A folder that lacks the program, or may not be searched, is passed over; any other failure is the program's.
        if (errno == EACCES)
            denied = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            return;
        if (end == std::string_view::npos)
            break;
        folders.remove_prefix(end + 1);
    }
    errno = denied ? EACCES : ENOENT;
}

} // namespace

void RestartProgram(char* const* argv)
{
    const char* path = argv[0] ? argv[0] : "";
    std::fflush(nullptr);
    Execute(path, argv);
    // The supervisor's console may be nobody's, so the reason goes to its log as well.
    const char* reason = std::strerror(errno);
    wrintf("Failed to restart %s: %s\r\n", path, reason);
    Daemon_Log("Failed to restart %s: %s", path, reason);
    std::exit(EXIT_FAILURE);
}
