#include "core/MacAddress.h"

#include "Libs/Descriptor.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int get_mac_address(std::string_view interface, MacAddress& out)
{
    const Descriptor probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe)
        return -1;

    ifreq request{};
    interface.copy(request.ifr_name, IFNAMSIZ - 1);
    if (ioctl(probe.Get(), SIOCGIFHWADDR, &request) < 0)
        return -1;

    std::memcpy(out.data(), request.ifr_hwaddr.sa_data, out.size());
    return 0;
}
