#pragma once

#include "Libs/Descriptor.h"

#include <fcntl.h>

#include <cstdlib>
#include <string>

/// A serial line without hardware: the code under test opens `path`, and the test plays the far end.
struct PseudoTerminal {
    Descriptor farEnd{posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
    std::string path;

    PseudoTerminal()
    {
        if (!farEnd || unlockpt(farEnd.Get()) != 0)
            std::abort();
        path = ptsname(farEnd.Get());
    }
};
