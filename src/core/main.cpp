#include "Libs/Log.h"
#include "core/Console.h"
#include "core/MacAddress.h"
#include "core/apps/Args.h"
#include "core/worker/Scheduler.h"
#include "core/worker/StateMachineWorker.h"

#include <cstdlib>

namespace {

constexpr int32_t kRotationsPerSecond = 100;
constexpr int32_t kRotationsTolerance = 5;
constexpr uint32_t kThrottleStepUs = 10;
constexpr uint64_t kThrottlePeriodMs = 1'000;

/// The address of the wired interface is the controller's identity.
bool ReadHardwareAddress(MacAddress& address)
{
    return get_mac_address("eth0", address) == 0 || get_mac_address("enp3s0", address) == 0;
}

int RunInForeground()
{
    if (StateMachineWorker_Initialize() != 0 || Scheduler_Initialize() != 0)
        return EXIT_FAILURE;
    StateMachineWorker_SetThrottle(true, kRotationsPerSecond, kRotationsTolerance, kThrottleStepUs, kThrottlePeriodMs);

    do
        StateMachineWorker_Work();
    while (Console_Work());

    Scheduler_Dispose();
    StateMachineWorker_Dispose();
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

    const int status = RunInForeground();
    Args_Dispose();
    return status;
}
