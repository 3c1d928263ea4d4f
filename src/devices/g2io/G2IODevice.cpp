#include "devices/g2io/G2IODevice.h"

#include "Libs/Descriptor.h"
#include "Libs/Folder.h"
#include "Libs/Hex.h"
#include "Libs/MD5.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/g2io/G2IOInternal.h"
#include "network/cloud/CloudClientNetwork.h"
#include "wcom/ComFields.h"

#include <vector>

namespace {

constexpr const char* kSessionID = "cf89b2ca-ff35-48d4-a846-21c34d292171";

constexpr uint64_t kHighspeedMs = 20'000;
constexpr uint64_t kEventsGapMs = 1'000;
constexpr uint64_t kEventsRefreshMs = 300'000;
constexpr uint64_t kFirstRoundMs = 2'000;
constexpr uint64_t kRoundPeriodMs = 50;
constexpr int kBroadcastsPerRound = 10;

/// Points that were loaded together fall due together, and each save waits for the flash. A thousand in one turn would
/// outlast the supervisor's patience.
constexpr int kSavesPerTurn = 4;

/// Every point may hold its series open, on top of the usual allowance for the rest of the program.
constexpr unsigned kDescriptorsNeeded = G2IODevice::kMaxPoints + 1024;

/// The leading bytes of a derived id, which come from its path. The rest is the controller's MAC address.
constexpr size_t kPathBytesInID = 10;

/// The points that have outlived their service, and wait for the next one.
LinkedList<G2IO> g_WaitingPoints;

void SetHandlers(G2IODevice& service, wComSession& session)
{
    session.m_FuncOut.received = Bind<G2IODevice_MessageReceived>(service);
    session.m_FuncOut.json = Bind<G2IODevice_JSONMessageReceived>(service);
}

/// Returns as `G2IODevice_Initialize`.
int OpenSessions(G2IODevice& service, wComDevice& device)
{
    service.device = &device;
    if (wComDevice_CreateSession(device, kSessionID, ComValue::String("G2IO"), ComValue::UI8(1), {},
                                 &service.mainSession) != 0)
        return -4;
    if (wComSession_Spawn(*service.mainSession, {}, {}, ComValue::UI8(2), {}, &service.childSession) != 0) {
        wComSession_Close(service.mainSession, &service);
        return -5;
    }
    SetHandlers(service, *service.mainSession);
    SetHandlers(service, *service.childSession);
    return 0;
}

bool IsFree(const G2IODevice_Item& slot)
{
    if (slot.count < 0)
        wrintf("Warning! Found count < 0 in G2IO!");
    else if (slot.count == 0 && slot.point)
        wrintf("Warning! Found count = 0 with ptr set to something but NULL in G2IO!");
    return slot.count == 0 && !slot.point;
}

G2IODevice_Item* FindSlot(G2IODevice& service, const ComValue& id)
{
    const auto slot = std::ranges::find_if(
        service.slots, [&id](const G2IODevice_Item& item) { return item.HasPoint() && item.point->id == id; });
    return slot != service.slots.end() ? &*slot : nullptr;
}

void EndHighspeedIfDue(G2IODevice& service, MonotonicMs now)
{
    if (service.highspeedStart == 0 || now < service.highspeedStart + kHighspeedMs)
        return;
    wrintf("G2IO: Highspeed disabled");
    service.highspeedStart = 0;
}

void SendEventsIfDue(G2IODevice& service, MonotonicMs now)
{
    const uint64_t waitMs = service.events != G2IOEventFlags::None ? kEventsGapMs : kEventsRefreshMs;
    if (service.lastEvents != 0 && now - service.lastEvents < waitMs)
        return;
    service.lastEvents = now;
    service.events = OrRefresh(service.events);
    if (ComFields_Send(service.mainSession, {ComMessage_Type::Message, "Events"}, AsBytes(service.name.View()), '\0',
                       service.events))
        service.events = G2IOEventFlags::None;
}

/// Lets a few points broadcast. Those that have finished go to the back, so that every point gets its turn.
void RunRound(G2IODevice& service, MonotonicMs now)
{
    int busy = 0;
    std::vector<G2IODevice_Item*> finished;
    for (G2IODevice_Item& slot : service.used) {
        if (!slot.HasPoint()) {
            wrintf("Warning! Found unused G2IODevice_Item in dynamic list!");
            continue;
        }
        const G2IO_TransmitResult result = G2IO_Transmit(*slot.point, busy < kBroadcastsPerRound, now);
        if (result == G2IO_TransmitResult::Finished)
            finished.push_back(&slot);
        else if (result != G2IO_TransmitResult::Nothing)
            ++busy;
    }
    for (const G2IODevice_Item* slot : finished)
        LinkedList_MoveToEnd(service.used, slot);
}

} // namespace

// Behind `g_WaitingPoints`, which its end still uses.
Owned<G2IODevice> g_G2IODevice;

G2IODevice::~G2IODevice()
{
    G2IODevice_Dispose(*this);
}

int G2IODevice_InitializeGlobal(std::string_view name)
{
    if (g_G2IODevice)
        return 1;
    wComDevice* device = CloudClientNetwork_GlobalDevice();
    if (!device)
        return -2;
    if (const int result = G2IODevice_InitializePtr("G2IO", name, *device, g_G2IODevice); result != 0)
        return result;

    for (G2IO& point : g_WaitingPoints) {
        if (G2IODevice_Add(*g_G2IODevice, point) == 0)
            G2IODevice_Forget(point);
    }
    return 0;
}

int G2IODevice_InitializePtr(std::string_view folder, std::string_view name, wComDevice& device, Owned<G2IODevice>& out)
{
    const int result = InitializePtrOrPrint<G2IODevice_Initialize>("G2IODevice_Initialize", out, folder, name, device);
    if (result == -1)
        wrintf("WAllocator_Alloc: Failed to allocate memory for G2IODevice!");
    return result;
}

int G2IODevice_Initialize(G2IODevice& service, std::string_view folder, std::string_view name, wComDevice& device)
{
    if (Folder_Create(folder) < 0)
        return -1;
    if (Folder_Create(Folder_Join(folder, "write")) < 0)
        return -3;
    wrintf("G2IODevice(%p): %.*s", static_cast<void*>(&service), PRINTF_VIEW(folder));
    if (Descriptor_RaiseLimit(kDescriptorsNeeded) != 0)
        wrintf("Warning! Too few file descriptors are allowed to log every point!");

    if (wString_Set(service.folder, folder) != 0 || wString_Set(service.name, name) != 0 ||
        wString_Set(service.rights, OrvaCore_GetSetting("rights", kOrvaDefaultRights)) != 0)
        return -2;
    if (const int result = OpenSessions(service, device); result != 0)
        return result;

    service.events = G2IOEventFlags::Started;
    service.task = StateMachineWorker_CreateTask<G2IODevice_Work>(service, "G2IODevice");
    return service.task ? 0 : -2;
}

void G2IODevice_Dispose(G2IODevice& service)
{
    service.task.Reset();
    wComSession_Close(service.childSession, &service);
    wComSession_Close(service.mainSession, &service);
    for (const G2IODevice_Item& slot : service.slots) {
        if (G2IO* point = slot.point) {
            G2IO_SaveEdits(*point);
            G2IODevice_Remove(service, *point);
            (void)LinkedList_AddLast(g_WaitingPoints, point); // Without memory it stays unpublished.
        }
    }
}

void G2IODevice_DisposePtr(Owned<G2IODevice>& service)
{
    DisposePtr<G2IODevice_Dispose>(service);
}

void G2IODevice_DisposeGlobal()
{
    G2IODevice_DisposePtr(g_G2IODevice);
}

int G2IODevice_Add(G2IODevice& service, G2IO& point)
{
    const auto slot = std::ranges::find_if(service.slots, IsFree);
    if (slot == service.slots.end() || LinkedList_AddFirst(service.used, &*slot) != 0)
        return -1;
    *slot = {.count = 1, .point = &point};
    point.service = &service;
    service.events |= G2IOEventFlags::PointAdded;
    return 0;
}

int G2IODevice_Remove(G2IODevice& service, G2IO& point)
{
    const auto slot = std::ranges::find(service.slots, &point, &G2IODevice_Item::point);
    if (slot == service.slots.end())
        return 1;
    G2IO_Connections_Detach(point.bindings);
    point.service = nullptr;
    *slot = {.count = slot->count - 1, .point = nullptr};
    LinkedList_Remove(service.used, &*slot);
    service.events |= G2IOEventFlags::PointRemoved;
    return 0;
}

void G2IODevice_Forget(const G2IO& point)
{
    LinkedList_Remove(g_WaitingPoints, &point);
}

int G2IODevice_Get(G2IODevice& service, const ComValue& id, G2IO*& out)
{
    const G2IODevice_Item* slot = FindSlot(service, id);
    out = slot ? slot->point : nullptr;
    return out ? 0 : 1;
}

G2IODevice_Item* G2IODevice_Attach(G2IODevice& service, const ComValue& id)
{
    G2IODevice_Item* slot = FindSlot(service, id);
    if (slot)
        ++slot->count;
    return slot;
}

int G2IODevice_Detach(G2IODevice& service, G2IODevice_Item& slot)
{
    if (std::ranges::none_of(service.slots, [&slot](const G2IODevice_Item& item) { return &item == &slot; }))
        return 1;
    if (slot.count <= 0)
        return -1;
    --slot.count;
    return 0;
}

void G2IODevice_ClearDynamicConnections(G2IODevice& service)
{
    for (const G2IODevice_Item& slot : service.used)
        G2IO_ClearDynamicConnections(*slot.point);
}

void G2IODevice_CalculateGIO_ID(ComValue& id, const G2IODevice& service, std::string_view path)
{
    uuid derived;
    if (!service.device || ComValue_ToUUID(service.device->deviceID, &derived) != 0)
        uuid_Generate(derived);
    const MD5Digest digest = MD5_Hash(AsBytes(path));
    uuid_SetData(derived, Bytes(digest).first(kPathBytesInID));
    id = ComValue::Uuid(derived);

    printf("G2IODevice_CalculateGIO_ID: %.*s\r\n", PRINTF_VIEW(path));
    hex_printf2("ID: ", derived.bytes);
}

void G2IODevice_UpdateHighspeed(G2IODevice& service, MonotonicMs now)
{
    if (std::exchange(service.highspeedStart, now) == 0)
        wrintf("G2IO: Highspeed enabled");
}

void G2IODevice_SetRights(G2IODevice& service, std::optional<std::string_view> text)
{
    if (!text || wString_Set(service.rights, *text) != 0)
        wString_Clear(service.rights);
}

G2IOEventFlags G2IODevice_SetEvent(G2IODevice& service, G2IOEventFlags events)
{
    return std::exchange(service.events, service.events | events);
}

void G2IODevice_Work(G2IODevice& service, MonotonicMs now)
{
    EndHighspeedIfDue(service, now);
    SendEventsIfDue(service, now);

    service.savesLeft = kSavesPerTurn;
    const EpochMs wall = SystemTimeMS();
    for (const G2IODevice_Item& slot : service.slots) {
        if (slot.HasPoint())
            G2IO_Work(*slot.point, wall, now);
    }

    if (service.nextRound == 0) {
        service.nextRound = now + kFirstRoundMs;
    } else if (now >= service.nextRound) {
        service.nextRound = now + kRoundPeriodMs;
        RunRound(service, service.nextRound);
    }
}
