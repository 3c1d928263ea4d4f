#pragma once

#include "core/worker/StateMachineTask.h"
#include "network/relay/wNetworkChannel.h"
#include "services/schedules/wScheduleV2.h"

/// Runs the open schedules, and lets tools read and edit them over the relay. The first schedule block creates it.
struct wSchedulesV2 {
    static constexpr uint8_t kPort = 12;

    std::string folder;
    Weak<wNetworkChannel> channel; ///< Null without a relay network.
    OwnedList<wScheduleV2> schedules;
    TaskHandle task;

    ~wSchedulesV2();
};

extern Owned<wSchedulesV2> g_wSchedulesV2;

/// Returns 1 when the service exists already; -1 without memory; else as `wSchedulesV2_Initialize`.
[[nodiscard]] int wSchedulesV2_InitializeGlobal();
void wSchedulesV2_DisposeGlobal();

/// Returns 0; -2 without a task; -3 when the folder cannot be made.
[[nodiscard]] int wSchedulesV2_Initialize(wSchedulesV2& service, std::string_view folder);
void wSchedulesV2_Dispose(wSchedulesV2& service);

/// Gives the schedule of that uuid, as `wScheduleV2_Initialize` opens it. Returns 0; 1 when it is open already, and
/// so has a holder; -1 when it cannot be opened.
[[nodiscard]] int wSchedulesV2_OpenOrCreate(wSchedulesV2& service, std::string_view uuidText, std::string_view name,
                                            const ScheduleOutputNames& outputs, wScheduleV2*& out);

/// Null when it is not open.
wScheduleV2* wSchedulesV2_GetSchedule(const wSchedulesV2& service, std::string_view uuidText);

/// Closes the schedule. Its files stay.
void wSchedulesV2_RemoveSchedule(wSchedulesV2& service, const wScheduleV2& schedule);

/// The path of a schedule's file.
std::string wSchedulesV2_GetPath(const wSchedulesV2& service, const uuid& id);

/// Answers a tool. A request that is malformed, or of an unknown method or version, gets no reply.
void wSchedulesV2_PacketReceived(wSchedulesV2& service, wNetworkChannel& channel, const QuorlPacket& packet);

/// Tells the tools once more that the service is there.
void wScheduleV2_Announce(wSchedulesV2& service);
