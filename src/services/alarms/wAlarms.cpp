#include "services/alarms/wAlarms.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/StateMachineWorker.h"
#include "network/cloud/CloudClientNetwork.h"
#include "network/relay/wNetworkSubLayer.h"
#include "services/alarms/AlarmText.h"

Owned<wAlarms> g_Alarms;

namespace {

std::string DataPath(const wAlarms& service)
{
    return Format("%s/data.json", service.folder.c_str());
}

bool OpenPort(wAlarms& service)
{
    wNetworkChannel* channel = wNetworkSubLayer_Listen(g_OrvaCore.relayNetwork, wAlarms::kPort);
    if (!channel)
        return false;
    service.channel = channel;
    wNetworkChannel_SetUtilizer(*channel, kAlarmsID, Bind<wAlarms_PacketReceived>(service));
    return true;
}

bool OpenSession(wAlarms& service)
{
    wComDevice* device = CloudClientNetwork_GlobalDevice();
    if (!device || wComDevice_CreateSession(*device, kAlarmsID, ComValue::String("Alarms"), ComValue::UI8(0), {},
                                            &service.session) != 0)
        return false;
    service.session->m_FuncOut.json = Bind<wAlarms_JSONMessageReceived>(service);
    return true;
}

bool LoadOrCreate(wAlarms& service)
{
    const int result = wAlarms_Load(service);
    if (result != 0)
        wrintf("wAlarms_Load: %i", result);
    if (result > 0)
        std::ignore = wAlarms_Save(service); // It holds only the version: a full disk must not keep the alarms down.
    return result >= 0;
}

/// Returns as `wAlarms_Initialize`, and leaves it to clean up.
int Start(wAlarms& service)
{
    if (Folder_Create(service.folder) < 0)
        return -1;
    if (Folder_Create(Format("%s/internal", service.folder.c_str())) < 0)
        return -2;
    if (!OpenPort(service))
        return -3;
    if (!OpenSession(service))
        return -4;
    service.task = StateMachineWorker_CreateTask<wAlarms_Work>(service, "wAlarms");
    if (!service.task)
        return -7;
    return LoadOrCreate(service) ? 0 : -8;
}

void LoadAlarm(wAlarms& service, std::string_view uuidText)
{
    Owned<wAlarm> alarm;
    if (const int result = wAlarm_Initialize(service, uuidText, {}, false, alarm); result < 0)
        return wrintf("wAlarm_Initialize(%.*s): %i", PRINTF_VIEW(uuidText), result);

    if (LinkedList_AddLast(service.loaded, std::move(alarm)) == 0 &&
        wAlarms_RegisterAlarm(service, *LinkedList_GetLast(service.loaded)) < 0)
        LinkedList_RemoveLast(service.loaded);
}

} // namespace

wAlarms::~wAlarms()
{
    wAlarms_Dispose(*this);
}

int wAlarms_InitializeGlobal()
{
    if (g_Alarms)
        return 0;
    return wAlarms_InitializePtr("alarms", ComID_ToString(g_OrvaCore.deviceID), OrvaCore_GetSetting("area"),
                                 OrvaCore_GetSetting("name"), g_Alarms);
}

void wAlarms_DisposeGlobal()
{
    wAlarms_DisposePtr(g_Alarms);
}

int wAlarms_InitializePtr(std::string_view folder, std::optional<std::string_view> identifier, std::string_view area,
                          std::string_view name, Owned<wAlarms>& out)
{
    const int result = InitializePtr<wAlarms_Initialize>(out, folder, identifier, area, name);
    if (result != 0)
        wrintf("wAlarms_Initialize: %i", result);
    return result == 0 ? 0 : -1;
}

void wAlarms_DisposePtr(Owned<wAlarms>& service)
{
    DisposePtr<wAlarms_Dispose>(service);
}

int wAlarms_Initialize(wAlarms& service, std::string_view folder, std::optional<std::string_view> identifier,
                       std::string_view area, std::string_view name)
{
    wrintf("wAlarms_Initialize();\r\n");
    service.folder = folder;
    if (!identifier || !uuid_tryParse(service.id, *identifier))
        uuid_Clear(service.id);
    if (wString_Set(service.area, area) != 0 || wString_Set(service.name, name) != 0)
        return -1;

    const int result = Start(service);
    if (result != 0)
        wAlarms_Dispose(service);
    return result;
}

void wAlarms_Dispose(wAlarms& service)
{
    if (service.task)
        wrintf("wAlarms_Dispose();\r\n");
    service.task.Reset();
    service.ReleaseWatchers();

    LinkedList_Clear(service.alarms);
    while (Owned<wAlarm> alarm = LinkedList_RemoveFirst(service.loaded))
        wAlarm_Dispose(alarm);

    wComSession_Close(service.session, &service);
    if (wNetworkChannel* channel = std::exchange(service.channel, nullptr))
        wNetworkChannel_ClearUtilizer(*channel);
}

int wAlarms_RegisterAlarm(wAlarms& service, wAlarm& alarm)
{
    if (LinkedList_IndexOf(service.alarms, &alarm) >= 0)
        return 1;
    if (LinkedList_AddLast(service.alarms, &alarm) != 0)
        return -1;
    alarm.service = &service;
    wrintf("wAlarm \"%s\" is registered.\r\n", alarm.title.CString());
    return 0;
}

int wAlarms_UnregisterAlarm(wAlarms& service, const wAlarm& alarm)
{
    if (LinkedList_Remove(service.alarms, &alarm))
        wrintf("wAlarm \"%s\" is unregistered.\r\n", alarm.title.CString());
    return 0;
}

wAlarm* wAlarms_GetAlarm(const wAlarms& service, std::string_view uuidText)
{
    return LinkedList_Find(service.alarms, [uuidText](const wAlarm& alarm) { return alarm.id.text == uuidText; });
}

void wAlarms_Work(wAlarms& service, MonotonicMs /*now*/)
{
    const uint32_t nowS = SystemMonotonic();
    if (nowS < service.nextWorkS)
        return;
    service.nextWorkS = nowS + 1;
    for (wAlarm& alarm : service.alarms) {
        wAlarm_Work(alarm);
        if (alarm.unsaved)
            wAlarm_Save(alarm);
    }
}

int wAlarms_Load(wAlarms& service)
{
    if (Folder_Create(service.folder) < 0)
        return -1;

    LegacyJson json;
    int result = AlarmText_Load(DataPath(service), json);
    if (result == 0)
        result = wAlarms_Read(*json);
    if (result < 0)
        return result;

    for (const DirEntry& entry : FolderListing(service.folder)) {
        const std::string_view stem = std::string_view(entry.name).substr(0, entry.name.rfind('.'));
        if (!entry.isDirectory && entry.extension == "json" && uuid_Validate(stem))
            LoadAlarm(service, stem);
    }
    return result;
}

int wAlarms_Read(const json_value& json)
{
    return AlarmText_CheckVersion(json);
}

int wAlarms_Save(const wAlarms& service)
{
    wString text;
    if (wString_sprintf(text, "{\r\n\t\"version\":%u\r\n}", kAlarmsVersion) != 0)
        return -1;
    return wString_SaveToFile(text, DataPath(service));
}

int wAlarms_PrintEventName(wAlarm_Event event, wString& out)
{
    static constexpr std::array<std::string_view, wAlarm_Event_String.size()> kNames = {
        "normal", "active", " returned but is yet to be signed", "signed", "unasigned", "blocked", "unblocked"};
    return ToUnderlying(event) < kNames.size() ? wString_Append(out, kNames[ToUnderlying(event)]) : 0;
}

int wAlarms_Notification_Priority_Value_Get(std::string_view name)
{
    static constexpr std::array<std::string_view, 2> kWays = {"mail", "sms"};
    wrintf("length: %i\r\n", static_cast<int>(kWays.size()));
    const auto found = std::ranges::find(kWays, name);
    return found == kWays.end() ? -1 : static_cast<int>(found - kWays.begin());
}
