#include "Libs/Descriptor.h"

#include <sys/resource.h>

#include <algorithm>

int Descriptor_RaiseLimit(unsigned count)
{
    rlimit present{};
    if (getrlimit(RLIMIT_NOFILE, &present) != 0)
        return -1;
    const rlimit wanted{.rlim_cur = count, .rlim_max = std::max<rlim_t>(present.rlim_max, count)};
    if (present.rlim_cur >= count || setrlimit(RLIMIT_NOFILE, &wanted) == 0)
        return 0;

    present.rlim_cur = present.rlim_max;
    setrlimit(RLIMIT_NOFILE, &present);
    return -1;
}
