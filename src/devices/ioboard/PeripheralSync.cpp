// The "Peripheral" requests, in both directions. Their body is the index, as 16 bits, and the record.

#include "Libs/Log.h"
#include "devices/ioboard/Hardware.h"

namespace {

using Code = HardwareSyncCode;
using State = PeripheralSyncState;

constexpr uint64_t kRequestTimeoutMs = 1000;

bool SendRequest(Peripheral& peripheral)
{
    wrintf("Hardware.Peripheral: SYNC: %s\r\n", peripheral.description.name.data());
    wComSession& session = *peripheral.hardware->session;
    ComMessage* request = nullptr;
    if (wComSession_CreateMessage(session, {}, ComMessage_Type::Request, "Peripheral", kComBodyExpandable, request))
        return false;
    if (Buffer_AddUInt16(request->body, peripheral.index) || Peripheral_BuildBuffer(peripheral, request->body)) {
        wComSession_DestroyMessage(session, *request);
        return false;
    }
    const ComMessageCallback onEvent = Bind<Peripheral_Sync_Callback>(peripheral);
    return wComSession_SendOrDestroy(session, *request, kRequestTimeoutMs, 1, onEvent) == 0;
}

/// Adopts and saves the board's record. Returns whether the two sides are now in step.
bool Take(Peripheral& peripheral, const PeripheralDescription& theirs, Buffer& rest)
{
    Peripheral_Adopt(peripheral, theirs, rest);
    if (Peripheral_Save(peripheral) != 0)
        return false;
    peripheral.syncState = State::InSync;
    return true;
}

int OnNewerRecord(Peripheral& peripheral, Buffer& body)
{
    PeripheralDescription theirs;
    if (Peripheral_ReadBuffer(body, theirs) != 0 || !PeripheralType_IsValid(theirs.type))
        return 0;
    if (!Take(peripheral, theirs, body))
        wrintf("Hardware.Peripheral: Peripheral_Sync_Callback: Failed to save\r\n");
    return kComRequestDone;
}

int OnResponse(Peripheral& peripheral, Buffer& body)
{
    Code code{};
    if (Buffer_Read(body, code) != 0)
        return 0;

    if (code == Code::Taken || code == Code::NoChange) {
        wrintf("Hardware.Peripheral: Sync peripheral response: %s\r\n", code == Code::Taken ? "OK" : "No change");
        // A change made since the request went out has still to be offered.
        if (peripheral.syncState == State::Pending)
            peripheral.syncState = State::InSync;
    } else if (code == Code::Newer) {
        wrintf("Hardware.Peripheral: Sync peripheral response: %i\r\n", ToUnderlying(code));
        return OnNewerRecord(peripheral, body);
    } else if (code < Code::Taken) {
        wrintf("Hardware.Peripheral: Sync peripheral response error: %i\r\n", ToUnderlying(code));
        peripheral.syncState = State::MustSend;
    } else {
        wrintf("Hardware.Peripheral: Sync peripheral response unknown code: %i\r\n", ToUnderlying(code));
    }
    return kComRequestDone;
}

Code Reconcile(Peripheral& peripheral, const PeripheralDescription& theirs, Buffer& rest)
{
    if (theirs.saveTime < peripheral.description.saveTime)
        return Code::Newer;
    if (theirs.saveTime > peripheral.description.saveTime)
        return Take(peripheral, theirs, rest) ? Code::Taken : Code::SaveFailed;
    peripheral.syncState = State::InSync;
    return Code::NoChange;
}

void Respond(const Peripheral& peripheral, const ComMessage& request, Code code)
{
    wComSession& session = *peripheral.hardware->session;
    ComMessage* response = nullptr;
    if (wComSession_CreateResponseMessage(session, kComBodyExpandable, request, response) != 0)
        return wrintf("Hardware.Peripheral: Sync: Failed to create response message\r\n");

    Buffer& body = response->body;
    if (Buffer_Add<Code>(body, code) || (code == Code::Newer && Peripheral_BuildBuffer(peripheral, body)))
        return wComSession_DestroyMessage(session, *response);
    wComSession_SendOrDestroy(session, *response, 0, 0);
}

} // namespace

int Peripheral_Work(Peripheral& peripheral, MonotonicMs /*now*/, bool mayStart)
{
    if (peripheral.syncState == State::MustSend && mayStart && SendRequest(peripheral))
        peripheral.syncState = State::Pending;
    return peripheral.syncState == State::Pending;
}

int Peripheral_Sync_Callback(Peripheral& peripheral, ComMessage_Event event, ComMessage& /*request*/,
                             ComMessage* response, MonotonicMs /*now*/)
{
    if (event == ComMessage_Event::Response)
        return OnResponse(peripheral, response->body);

    const bool endedInVain = event == ComMessage_Event::Removed && peripheral.syncState == State::Pending;
    if (event == ComMessage_Event::Timeout || endedInVain)
        peripheral.syncState = State::MustSend;
    return 0;
}

int Peripheral_MessageReceived(Peripheral& peripheral, ComMessage& message, MonotonicMs /*now*/)
{
    PeripheralDescription theirs;
    const int result = Peripheral_ReadBuffer(message.body, theirs);
    if (result == 0 && PeripheralType_IsValid(theirs.type))
        Respond(peripheral, message, Reconcile(peripheral, theirs, message.body));
    else
        wrintf("Hardware.Peripheral: Peripheral_Read_Buffer: %i\r\n", result);
    return 0;
}
