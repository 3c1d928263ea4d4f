#pragma once

#include "devices/ioboard/Hardware.h"
#include "network/NTPClient.h"

/// Runs the IO board from a priority task, answers the tools' "Discover", and once an hour brings the clocks together:
/// the board's clock sets the system's, and then the time server sets the board's. Until the board has made its clock
/// known, they are brought together every 10 s, for at most the first 10 minutes.
struct HardwareMaster {
    Weak<Hardware> hardware;
    Weak<wComSession> session; ///< On the device of the G2IO service.
    TaskHandle task;
    NTPClientHandle timeRequest;
    MonotonicMs retryClockUntil = 0; ///< The end of the quick retries.

    ~HardwareMaster();
};

/// `hardware` may be null. Returns 0; -2 without a task; -1 without the session, as when G2IO is disabled. After -1 the
/// board runs all the same, and the session is opened when G2IO is there.
[[nodiscard]] int HardwareMaster_Initialize(HardwareMaster& master, Hardware* hardware);

/// Returns 0; -1 without memory; -2 when the initialisation fails.
[[nodiscard]] int HardwareMaster_InitializePtr(Hardware* hardware, Owned<HardwareMaster>& out);

void HardwareMaster_Dispose(HardwareMaster& master);
void HardwareMaster_DisposePtr(Owned<HardwareMaster>& master);

void HardwareMaster_Work(HardwareMaster& master, MonotonicMs now);

/// Returns 1 for "Discover", else 0.
int HardwareMaster_MessageReceived(HardwareMaster& master, ComMessage& message, MonotonicMs now);

// The hourly synchronisation of the clocks.
void HardwareMaster_SchedulerTask(HardwareMaster& master, MonotonicMs now, EpochMs wallNow, uint64_t nextDue);
void HardwareMaster_NTP_Callback(HardwareMaster& master, NTPClient& client, MonotonicMs now, bool error, EpochMs time);
