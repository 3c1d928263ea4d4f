#include "devices/ioboard/HardwareMaster.h"

#include "Libs/DateTimeMS.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/Scheduler.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/g2io/G2IODevice.h"
#include "wcom/wComLink.h"

namespace {

constexpr const char* kSessionID = "420e25aa-b2ae-4ea8-9db0-5487dc11fb35";
constexpr uint8_t kDiscoverVersion = 1;
constexpr uint64_t kReplyTimeoutMs = 1000;
constexpr uint64_t kClockSyncPeriodMs = 3'600'000;
constexpr uint64_t kClockRetryMs = 10'000;
constexpr uint64_t kClockRetryWindowMs = 600'000;
constexpr uint64_t kClockToleranceMs = 4000;

bool OpenSession(HardwareMaster& master)
{
    wComDevice* device = g_G2IODevice ? g_G2IODevice->device.Get() : nullptr;
    if (!device || wComDevice_CreateSession(*device, kSessionID, ComValue::String("Hardware"), ComValue::UI8(1), {},
                                            &master.session) != 0)
        return false;
    master.session->m_FuncOut.received = Bind<HardwareMaster_MessageReceived>(master);
    return true;
}

void AnswerDiscover(HardwareMaster& master, const ComMessage& request)
{
    wComSession& session = *master.session;
    ComMessage* reply = nullptr;
    if (wComSession_CreateResponseMessage(session, kComBodyExpandable, request, reply) != 0) {
        printf("Failed to create reponse message!\r\n");
        return;
    }

    const uuid boardID = master.hardware ? master.hardware->id : uuid{};
    Buffer& body = reply->body;
    if (Buffer_AddUInt8(body, kDiscoverVersion) || Buffer_AddBuffer(body, boardID.bytes) ||
        Buffer_AddString(body, OrvaCore_GetSetting("name")) || Buffer_AddString(body, OrvaCore_GetSetting("area")))
        return wComSession_DestroyMessage(session, *reply);
    if (const int result = wComSession_SendOrDestroy(session, *reply, kReplyTimeoutMs, 1))
        printf("wComSession_SendMessage: %i\r\n", result);
}

Peripheral* BoardClock(HardwareMaster& master)
{
    return master.hardware ? Hardware_SearchPeripheralByName(*master.hardware, "INT/RTC") : nullptr;
}

bool Disagree(EpochMs a, EpochMs b)
{
    return std::max(a, b) - std::min(a, b) > kClockToleranceMs;
}

/// The text is empty for a time that no calendar holds.
DateTimeMS MomentOf(EpochMs time)
{
    DateTimeMS moment;
    DateTimeMS_SetEpoch(moment, time);
    return moment;
}

/// What the board's clock shows now, if it has reported since the last call. The report may be an hour old.
std::optional<EpochMs> TakeBoardTime(Peripheral& rtc, MonotonicMs now)
{
    ComValue report;
    if (Peripheral_GetValue(rtc, ComValue_Type::UI64, &report, true) != 0)
        return std::nullopt;
    return report.Get<EpochMs>() + (now - rtc.reportedAt);
}

void SetSystemClock(EpochMs boardTime)
{
    wrintf("Remote time: %s\r\n", MomentOf(boardTime).utc.text);
    if (Disagree(boardTime, SystemTimeMS()) && SetSystemTimeMS(boardTime) == 0)
        printf("RTC: Synced local time to remote time\r\n");
}

void SetBoardClock(HardwareMaster& master, Peripheral& rtc, EpochMs time)
{
    if (Peripheral_TakeOwnership(rtc, &master) < 0)
        return wrintf("Failed to take ownership of RTC!\r\n");
    Peripheral_SetValue(rtc, ComValue::UI64(time));
    printf("RTC: Synced remote time to NTP time\r\n");
    Peripheral_ReleaseOwnership(rtc, &master);
}

} // namespace

HardwareMaster::~HardwareMaster()
{
    HardwareMaster_Dispose(*this);
}

int HardwareMaster_Initialize(HardwareMaster& master, Hardware* hardware)
{
    master.hardware = hardware;
    const bool hasSession = OpenSession(master);

    master.task = StateMachineWorker_CreatePrio<HardwareMaster_Work>(master);
    if (!master.task)
        return -2;
    master.retryClockUntil = SystemMonotonicMS() + kClockRetryWindowMs;
    std::ignore =
        Scheduler_New(Bind<HardwareMaster_SchedulerTask>(master), kClockSyncPeriodMs, SchedulerFlag::Repeating);
    return hasSession ? 0 : -1;
}

int HardwareMaster_InitializePtr(Hardware* hardware, Owned<HardwareMaster>& out)
{
    return InitializePtrOrPrint<HardwareMaster_Initialize>("HardwareMaster_Initialize", out, hardware);
}

void HardwareMaster_Dispose(HardwareMaster& master)
{
    Scheduler_Remove(&master);
    master.timeRequest.Cancel();
    master.task.Reset();
    wComSession_Close(master.session, &master);
}

void HardwareMaster_DisposePtr(Owned<HardwareMaster>& master)
{
    DisposePtr<HardwareMaster_Dispose>(master);
}

void HardwareMaster_Work(HardwareMaster& master, MonotonicMs now)
{
    if (!master.session)
        OpenSession(master);
    if (!master.hardware)
        return;
    wComLink_Work(*master.hardware->link, now);
    Hardware_Work(*master.hardware, now);
}

int HardwareMaster_MessageReceived(HardwareMaster& master, ComMessage& message, MonotonicMs /*now*/)
{
    if (message.method.type != ComValue_Type::STRING)
        return 0;
    if (!message.method.IsString("Discover")) {
        ComMessage_Print("HardwareMaster_MessageReceived", message);
        return 0;
    }
    uint8_t version = 0;
    if (Buffer_ReadUInt8(message.body, version) == 0 && version == kDiscoverVersion)
        AnswerDiscover(master, message);
    return 1;
}

void HardwareMaster_SchedulerTask(HardwareMaster& master, MonotonicMs now, EpochMs /*wallNow*/, uint64_t nextDue)
{
    const int result = NTPClient_Get(nullptr, Bind<HardwareMaster_NTP_Callback>(master), &master.timeRequest);
    wrintf("NTPClient_Get: %i\r\n", result);

    // After a start the board reports its clock only after a while. Until then nothing can be set, and an hour on a
    // clock that may be wrong is long for the schedules and time blocks.
    if (BoardClock(master) || now >= master.retryClockUntil)
        return;
    if (SchedulerEntry* entry = Scheduler_Get(&master))
        entry->nextDue = std::min(nextDue, now + kClockRetryMs);
}

void HardwareMaster_NTP_Callback(HardwareMaster& master, NTPClient& /*client*/, MonotonicMs now, bool error,
                                 EpochMs time)
{
    Peripheral* rtc = BoardClock(master);
    if (!rtc)
        return wrintf("NTPClient_Event_Response: INT/RTC Peripheral not found!\r\n");

    const std::optional<EpochMs> boardTime = TakeBoardTime(*rtc, now);
    if (boardTime)
        SetSystemClock(*boardTime);
    if (error)
        return;

    wrintf("NTP time: %s\r\n", MomentOf(time).utc.text);
    if (!boardTime || Disagree(time, *boardTime))
        SetBoardClock(master, *rtc, time);
}
