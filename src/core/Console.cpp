#include "core/Console.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// While it lives, standard input gives single keys, without echo and without waiting.
class SingleKeyMode {
public:
    SingleKeyMode()
    {
        if (isTerminal) {
            termios singleKeys = settings;
            singleKeys.c_lflag &= ~(ICANON | ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &singleKeys);
        }
        fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    }

    ~SingleKeyMode()
    {
        if (isTerminal)
            tcsetattr(STDIN_FILENO, TCSANOW, &settings);
        fcntl(STDIN_FILENO, F_SETFL, flags);
    }

private:
    termios settings{};
    const bool isTerminal = tcgetattr(STDIN_FILENO, &settings) == 0;
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
};

/// A background job that touches its terminal is stopped by the kernel.
bool IsBackgroundJob()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground > 0 && foreground != getpgrp();
}

} // namespace

void Console_Initialize()
{
    // `open` gives the lowest free number, which is the closed one.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    }
    // Log lines reach a pipe or a file as they are written.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool kbhit()
{
    if (IsBackgroundJob())
        return false;

    const SingleKeyMode mode;
    const int key = std::getchar();
    if (key == EOF) {
        std::clearerr(stdin);
        return false;
    }
    std::ungetc(key, stdin);
    return true;
}

bool Console_Work()
{
    if (!kbhit())
        return true;

    const int key = std::getchar();
    if (key == 'c')
        ClearScreen();
    if (key == 's')
        StateMachineWorker_ToggleStats();
    return key != 'q';
}
