#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "logics/LogicsApp.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"
#include "services/alarms/wAlarms.h"

namespace {

/// Owns one alarm of the alarm service: feeds it, signs and blocks it, and shows its state.
///
/// The service may stop and start at any moment. An alarm that exists works on without it, since the plant may depend
/// on these outputs, and the block joins each new service.
struct Logics_Alarm {
    LogicsBlock* block = nullptr;
    Input<bool> state;
    Input<bool> sign;
    Input<bool> blockAlarm;
    Input<double> delay;

    bool active = false;
    bool isSigned = false;
    bool blocked = false;
    double counter = 0;
    double delayLeft = 0;

    std::string_view title;
    std::string_view description;
    double delayConstant = 0;

    Weak<wAlarms> service; ///< The one that it has joined, or has tried to.
    Owned<wAlarm> alarm;
    bool lastSign = false;
    bool lastBlock = false;

    static constexpr auto Ports()
    {
        using Self = Logics_Alarm;
        return std::tuple{
            In("State", &Self::state),      In("Sign", &Self::sign),        In("Block", &Self::blockAlarm),
            In("Delay", &Self::delay),      Out("Active", &Self::active),   Out("Signed", &Self::isSigned),
            Out("Blocked", &Self::blocked), Out("Counter", &Self::counter), Out("Delay", &Self::delayLeft)};
    }
};

/// Returns whether the text has changed.
bool Update(wString& text, std::string_view wanted)
{
    return text.View() != wanted && SetText(text, wanted);
}

void MakeAlarm(Logics_Alarm& handle, wAlarms& service)
{
    const int loaded = wAlarm_Initialize(service, handle.block->uuid.text, {}, true, handle.alarm);
    if (loaded < 0)
        return wrintf("wAlarm_Initialize(%s): %i", handle.block->uuid.text, loaded);

    const char* path = JSON_getString(handle.block->app->document, "file/name", "Uncategorized");
    wrintf("path: \"%s\"\r\n", path);

    wAlarm& alarm = *handle.alarm;
    bool needsSave = loaded > 0;
    needsSave |= Update(alarm.path, path);
    needsSave |= Update(alarm.title, handle.title);
    needsSave |= Update(alarm.description, handle.description);
    alarm.delayS = Saturate<uint32_t>(handle.delayConstant);
    if (needsSave)
        wAlarm_Save(alarm);
}

void JoinService(Logics_Alarm& handle)
{
    if (handle.service || !g_Alarms)
        return;
    if (!handle.alarm)
        MakeAlarm(handle, *g_Alarms);
    if (handle.alarm && wAlarms_RegisterAlarm(*g_Alarms, *handle.alarm) < 0)
        return; // Tried again on the next pass.
    handle.service = g_Alarms.get();
}

/// Only a change of an input counts, so that a steady one does not undo what a user has done from afar.
bool Changed(const Input<bool>& input, bool& last)
{
    return input.Connected() && std::exchange(last, *input) != *input;
}

void Feed(Logics_Alarm& handle, wAlarm& alarm)
{
    if (handle.delay.Connected())
        alarm.delayS = Saturate<uint32_t>(*handle.delay);
    if (handle.state.Connected())
        wAlarm_SetState(alarm, *handle.state);
    if (Changed(handle.sign, handle.lastSign))
        wAlarm_SetSigned(alarm, handle.lastSign);
    if (Changed(handle.blockAlarm, handle.lastBlock))
        wAlarm_SetBlocked(alarm, handle.lastBlock);
}

int Logics_Alarm_Initialize(Logics_Alarm& handle, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Title", handle.title);
    LogicsBlock_Read(block, "Description", handle.description);
    LogicsBlock_Read(block, "Delay", handle.delayConstant);
    JoinService(handle);
    return 0;
}

void Logics_Alarm_Work(Logics_Alarm& handle, double /*now*/, int /*pulse*/)
{
    JoinService(handle);
    if (!handle.alarm)
        return;

    wAlarm& alarm = *handle.alarm;
    Feed(handle, alarm);
    if (!handle.service)
        wAlarm_Work(alarm); // Nobody else runs its delay.

    handle.active = alarm.active;
    handle.isSigned = alarm.isSigned;
    handle.blocked = alarm.blocked;
    handle.counter = alarm.counter;
    handle.delayLeft = static_cast<double>(wAlarm_GetDelayLeft(alarm));
}

void Logics_Alarm_Dispose(Logics_Alarm& handle)
{
    if (handle.service && handle.alarm)
        wAlarms_UnregisterAlarm(*handle.service, *handle.alarm);
    wAlarm_Dispose(handle.alarm);
}

} // namespace

extern const LogicsBlockType g_Logics_Alarm =
    BlockType<Logics_Alarm_Initialize, Logics_Alarm_Work, Logics_Alarm_Dispose>;
