/*
 * Keeps the open schedules in one owned list, works them in turn from a single task, and opens the
 * relay channel on which tools reach them. Opening a schedule searches the list by uuid and then
 * by file path before a new one is made, so that one file does not get two holders. The channel is
 * optional: when listening fails, the schedules still run, and the code that uses the channel
 * tests it for null first.
 */
#include "services/schedules/wSchedulesV2.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/StateMachineWorker.h"
#include "network/relay/wNetworkSubLayer.h"

Owned<wSchedulesV2> g_wSchedulesV2;

namespace {

constexpr const char* kUtilizer = "4d2a3cb9-55cb-4fd2-9f6e-3af8d6d0fde1";
constexpr uint32_t kAnnounceTimeoutS = 5;

void wSchedulesV2_Work(wSchedulesV2& service, MonotonicMs now)
{
    for (wScheduleV2& schedule : service.schedules)
        wScheduleV2_Work(schedule, now);
}

void OpenPort(wSchedulesV2& service)
{
    wNetworkChannel* channel = wNetworkSubLayer_Listen(g_OrvaCore.relayNetwork, wSchedulesV2::kPort);
    service.channel = channel;
    if (!channel)
        return;
    wNetworkChannel_SetUtilizer(*channel, kUtilizer, Bind<wSchedulesV2_PacketReceived>(service));

    QuorlDraft packet;
    // The announcement is best effort: a packet that cannot be made is not sent, and the start of
    // the service goes on either way.
    if (wNetworkChannel_CreatePacket(*channel, packet, QuorlPacketKind::NetworkNotification, 0, 0, "Announce", 0) == 0)
        wNetworkChannel_SendPacket(*channel, packet, {}, kAnnounceTimeoutS);
}

/// A schedule goes by the uuid inside its file, which need not be the one that names the file.
wScheduleV2* FindByFile(const wSchedulesV2& service, std::string_view uuidText)
{
    uuid id;
    if (!uuid_tryParse(id, uuidText))
        return nullptr;
    // If the file named after uuid A holds uuid B, its schedule has id B, so a search for A by id
    // misses it. The path built from A still matches.
    const std::string path = wSchedulesV2_GetPath(service, id);
    return LinkedList_Find(service.schedules, [&](auto& schedule) { return schedule.path == path; });
}

} // namespace

wSchedulesV2::~wSchedulesV2()
{
    wSchedulesV2_Dispose(*this);
}

int wSchedulesV2_InitializeGlobal()
{
    return g_wSchedulesV2 ? 1 : InitializePtr<wSchedulesV2_Initialize>(g_wSchedulesV2, "wSchedules");
}

void wSchedulesV2_DisposeGlobal()
{
    DisposePtr<wSchedulesV2_Dispose>(g_wSchedulesV2);
}

int wSchedulesV2_Initialize(wSchedulesV2& service, std::string_view folder)
{
    service.task = StateMachineWorker_CreateTask<wSchedulesV2_Work>(service, "wSchedulesV2");
    if (!service.task)
        return -2;
    service.folder = folder;
    // Only a negative result counts as a failure, so other results let the start go on.
    if (Folder_Create(folder) < 0)
        return -3;
    OpenPort(service);
    return 0;
}

void wSchedulesV2_Dispose(wSchedulesV2& service)
{
    // The task goes first, so that it no longer works the schedules while they are being removed.
    service.task = {};
    for (const wScheduleV2& schedule : service.schedules)
        wSchedulesV2_RemoveSchedule(service, schedule);
    // The destructor calls this function too, so a service that was disposed before comes here
    // twice. The cleared pointer makes the second call skip the channel.
    if (wNetworkChannel* channel = service.channel) {
        wNetworkChannel_ClearUtilizer(*channel);
        wNetworkChannel_Unlisten(*channel);
        service.channel = nullptr;
    }
}

int wSchedulesV2_OpenOrCreate(wSchedulesV2& service, std::string_view uuidText, std::string_view name,
                              const ScheduleOutputNames& outputs, wScheduleV2*& out)
{
    out = wSchedulesV2_GetSchedule(service, uuidText);
    if (!out)
        out = FindByFile(service, uuidText);
    if (out)
        return 1;

    Owned<wScheduleV2> schedule;
    // A schedule that fails to open stays with the local owner and is freed on return. `out` is
    // then null, as both searches left it.
    if (InitializePtr<wScheduleV2_Initialize>(schedule, service, uuidText, name, outputs) != 0 ||
        LinkedList_AddLast(service.schedules, std::move(schedule)) != 0)
        return -1;
    // Ownership has moved into the list, so the pointer has to be taken from there.
    out = LinkedList_GetLast(service.schedules);
    return 0;
}

wScheduleV2* wSchedulesV2_GetSchedule(const wSchedulesV2& service, std::string_view uuidText)
{
    uuid id;
    // Text that is no uuid gives null, just like a uuid that is not open.
    if (!uuid_tryParse(id, uuidText))
        return nullptr;
    return LinkedList_Find(service.schedules, [&](auto& schedule) { return schedule.id == id; });
}

void wSchedulesV2_RemoveSchedule(wSchedulesV2& service, const wScheduleV2& schedule)
{
    // The schedule leaves the list before it is disposed, so a lookup cannot find one that is half
    // closed.
    wScheduleV2_Dispose(LinkedList_Remove(service.schedules, &schedule));
}

std::string wSchedulesV2_GetPath(const wSchedulesV2& service, const uuid& id)
{
    // With the folder "wSchedules" this gives "wSchedules/", the text of the uuid and ".json".
    // `FindByFile` compares whole paths, so the format must agree with the path that a schedule
    // keeps.
    return Format("%s/%s.json", service.folder.c_str(), id.text);
}

void wScheduleV2_Announce(wSchedulesV2& service)
{
    if (wNetworkChannel* channel = service.channel)
        wNetworkChannel_Notify(*channel, "Announce", "{}");
}
