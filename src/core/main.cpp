#include "Libs/Log.h"
#include "core/Console.h"
#include "core/CoreLife.h"
#include "core/Daemon.h"
#include "core/OrvaController.h"
#include "core/Restart.h"
#include "core/apps/Args.h"
#include "core/apps/OrvaCore.h"

#include <cstdlib>

namespace {

/// The address of the wired interface is the controller's identity.
bool ReadHardwareAddress(MacAddress& address)
{
    return get_mac_address("eth0", address) == 0 || get_mac_address("enp3s0", address) == 0;
}

int RunAsDaemon(const MacAddress& address, char* const* argv)
{
    if (Daemon_Init(address, Bind<OrvaController_Init>(), Bind<OrvaController_Dispose>()) != kDaemonRestart) {
        wrintf("Daemon_Init: Failed to initialize daemon\r\n");
        return EXIT_FAILURE;
    }
    Daemon_Dispose();
    RestartProgram(argv);
}

/// A reboot just ends the program: starting it again is left to whoever started it.
int RunInForeground(const MacAddress& address)
{
    OrvaCore_Init(&address);
    OrvaController_Init();

    do {
        OrvaCore_Work();
        if (g_OrvaCore.reboot)
            wrintf("Rebooting...\r\n");
    } while (Console_Work() && !g_OrvaCore.reboot);

    OrvaController_Dispose();
    OrvaCore_Dispose();
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    Console_Initialize();
    Args_Init(argc, argv);

    MacAddress address{};
    if (!ReadHardwareAddress(address)) {
        wrintf(
            "Failed to get MAC address. Ensure you are running this on a Linux system with a network interface named 'eth0' or 'enp3s0'.\r\n");
        return EXIT_FAILURE;
    }

    const int status = Args_Exist("daemon") ? RunAsDaemon(address, argv) : RunInForeground(address);
    Args_Dispose();
    return status;
}
