#include "services/alarms/wAlarm.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "core/apps/OrvaCore.h"
#include "network/cloud/AuthClient.h"
#include "services/alarms/wAlarms.h"
#include "wcom/Rights.h"

namespace {

constexpr size_t kMaxNotificationTitleLength = 4095;

void MixPathIntoID(uuid& id, std::string_view path)
{
    MD5Context context;
    MD5_Update(context, id.bytes);
    MD5_Update(context, AsBytes(path));
    MD5_Final(id.bytes, context);
    uuid_Update(id);
}

int Open(wAlarm& alarm, wAlarms& service, std::optional<std::string_view> uuidText,
         std::optional<std::string_view> path, bool internal)
{
    if (!uuidText)
        uuid_Generate(alarm.id);
    else if (!uuid_tryParse(alarm.id, *uuidText))
        return -2;
    if (path)
        MixPathIntoID(alarm.id, *path);

    alarm.service = &service;
    alarm.internal = internal;
    alarm.file = Format("%s%s/%s.json", service.folder.c_str(), internal ? "/internal" : "", alarm.id.text);
    return wAlarm_Load(alarm);
}

void NotifyOnce(wAlarm& alarm, bool& notified, wAlarm_Event event)
{
    if (!std::exchange(notified, true))
        wAlarm_SetEvent(alarm, event);
}

void Activate(wAlarm& alarm)
{
    alarm.active = true;
    alarm.isSigned = false;
    alarm.counter = 0;
    alarm.deadlineS = 0;
    wAlarm_SendUpdate(alarm, "ALARMING");
    NotifyOnce(alarm, alarm.alarmingNotified, wAlarm_Event::Alarming);
}

void ActivateOrDelay(wAlarm& alarm)
{
    if (alarm.delayS == 0 || alarm.deadlineS != 0)
        return Activate(alarm);

    alarm.deadlineS = uint64_t{SystemMonotonic()} + alarm.delayS;
    wAlarm_SendUpdate(alarm, "ALARMING_DELAYED");
    wrintf("ALARMING DELAYED (%us): %s\r\n", alarm.delayS, alarm.title.CString());
}

void EndOccurrence(wAlarm& alarm)
{
    alarm.active = alarm.isSigned = false;
    alarm.alarmingNotified = alarm.returnedNotified = false;
    alarm.counter = 0;
    alarm.deadlineS = 0;
}

void GoIdle(wAlarm& alarm)
{
    EndOccurrence(alarm);
    wAlarm_SendUpdate(alarm, "IDLE");
    wAlarm_SetEvent(alarm, wAlarm_Event::Normal);
}

void ConditionCame(wAlarm& alarm)
{
    wAlarm_SendUpdate(alarm, "STATE");
    if (alarm.active)
        ++alarm.counter;
    else
        ActivateOrDelay(alarm);
}

void ConditionWent(wAlarm& alarm)
{
    alarm.deadlineS = 0;
    if (alarm.isSigned) {
        GoIdle(alarm);
    } else if (alarm.active) {
        wAlarm_SendUpdate(alarm, "RETURNED");
        NotifyOnce(alarm, alarm.returnedNotified, wAlarm_Event::Returned);
    }
}

void Block(wAlarm& alarm)
{
    wAlarm_SetEvent(alarm, wAlarm_Event::Blocked);
    wAlarm_SendUpdate(alarm, "BLOCKED");
    if (alarm.active)
        GoIdle(alarm);
    else
        EndOccurrence(alarm);
    alarm.condition = false;
}

void Unblock(wAlarm& alarm)
{
    wAlarm_SetEvent(alarm, wAlarm_Event::Unblocked);
    wAlarm_SendUpdate(alarm, "UNBLOCKED");
    if (alarm.condition)
        ActivateOrDelay(alarm);
    else
        GoIdle(alarm);
}

} // namespace

int wAlarm_Initialize(wAlarms& service, std::optional<std::string_view> uuidText, std::optional<std::string_view> path,
                      bool internal, Owned<wAlarm>& out)
{
    return InitializePtr<Open>(out, service, uuidText, path, internal);
}

void wAlarm_Dispose(Owned<wAlarm>& alarm)
{
    if (alarm)
        wrintf("wAlarm_Dispose(%s);\r\n", alarm->title.CString());
    alarm.reset();
}

int wAlarm_SetState(wAlarm& alarm, bool condition)
{
    if (std::exchange(alarm.condition, condition) == condition)
        return 1;
    if (alarm.blocked)
        return 2;

    if (condition)
        ConditionCame(alarm);
    else
        ConditionWent(alarm);
    wAlarm_Save(alarm);
    return 0;
}

int wAlarm_SetSigned(wAlarm& alarm, bool isSigned, bool skip)
{
    if (skip || alarm.isSigned == isSigned)
        return 1;
    if (isSigned && !alarm.active)
        return 2;

    alarm.isSigned = isSigned;
    wAlarm_SetEvent(alarm, isSigned ? wAlarm_Event::Signed : wAlarm_Event::Unsigned);
    wAlarm_SendUpdate(alarm, isSigned ? "SIGNED" : "UNSIGNED");
    if (isSigned && !alarm.condition)
        GoIdle(alarm);
    wAlarm_Save(alarm);
    return 0;
}

int wAlarm_SetBlocked(wAlarm& alarm, bool blocked, bool skip)
{
    if (skip || alarm.blocked == blocked)
        return 1;

    alarm.blocked = blocked;
    if (blocked)
        Block(alarm);
    else
        Unblock(alarm);
    wAlarm_Save(alarm);
    return 0;
}

void wAlarm_Work(wAlarm& alarm)
{
    const bool delayIsOver = alarm.deadlineS != 0 && wAlarm_GetDelayLeft(alarm) == 0;
    if (!delayIsOver || alarm.blocked || alarm.active || !alarm.condition)
        return;
    Activate(alarm);
    wAlarm_Save(alarm);
}

uint64_t wAlarm_GetDelayLeft(const wAlarm& alarm)
{
    if (alarm.deadlineS == 0)
        return 0;
    return alarm.deadlineS - std::min<uint64_t>(alarm.deadlineS, SystemMonotonic());
}

int wAlarm_SendUpdate(const wAlarm& alarm, std::string_view function)
{
    wComSession* session = alarm.service ? alarm.service->session.Get() : nullptr;
    if (!session)
        return 0;

    const Json body = jansson_object({{"uuid", alarm.id}, {"function", function}});
    ComMessage* message = nullptr;
    int result =
        body ? wComSession_CreateJSONMessage(*session, {}, ComMessage_Type::Message, "Update", body, message) : -1;
    if (result == 0)
        result = wComSession_SendOrDestroy(*session, *message, 0, 1);
    if (result != 0)
        wrintf("wAlarm_SendUpdate: %i\r\n", result);
    return 0;
}

void wAlarm_SetEvent(const wAlarm& alarm, wAlarm_Event event)
{
    std::array<char, kMaxNotificationTitleLength + 1> title;
    std::snprintf(title.data(), title.size(), "%s/%s: %s %s", OrvaCore_GetSetting("area"), OrvaCore_GetSetting("name"),
                  alarm.title.CString(), wAlarm_Event_String[ToUnderlying(event)]);

    uuid user;
    RightsLetters letters;
    std::optional<std::string_view> rest = OrvaCore_GetSetting("rights");
    while ((rest = Rights_GetNext(*rest, user, letters))) {
        wrintf("Rights: %s (%s)", user.text, letters.data());
        wrintf("Auth_Client_SendNotification: %i\r\n",
               Auth_Client_SendNotification(g_AuthClient.get(), user.bytes, title.data(), alarm.description.View()));
    }
}

int wAlarm_IncommingUpdate(wAlarm& alarm, std::string_view function)
{
    static constexpr struct {
        std::string_view function;
        bool wAlarm::*flag;
        bool value;
    } kEffects[] = {
        {"STATE", &wAlarm::condition, true}, {"RETURNED", &wAlarm::condition, false},
        {"SIGNED", &wAlarm::isSigned, true}, {"UNSIGNED", &wAlarm::isSigned, false},
        {"BLOCKED", &wAlarm::blocked, true}, {"UNBLOCKED", &wAlarm::blocked, false},
        {"ALARMING", &wAlarm::active, true}, {"IDLE", &wAlarm::active, false},
        {"IDLE", &wAlarm::condition, false}, {"IDLE", &wAlarm::isSigned, false},
    };

    wrintf("wAlarm_IncommingUpdate: %.*s\r\n", PRINTF_VIEW(function));
    bool changed = false;
    for (const auto& effect : kEffects) {
        if (effect.function == function)
            changed |= std::exchange(alarm.*effect.flag, effect.value) != effect.value;
    }
    return changed ? wAlarm_Save(alarm) : 1;
}
