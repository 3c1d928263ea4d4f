// The conversation with the board.

#include "Libs/Log.h"
#include "devices/ioboard/Hardware.h"
#include "devices/ioboard/ZorvexBootloaderClient.h"

namespace {

using Code = HardwareSyncCode;

constexpr uint64_t kSyncPauseMs = 1000; ///< Before the first request, and after one that could not be sent.
constexpr uint64_t kSettingsTimeoutMs = 5000;
constexpr uint64_t kSettingsRepeatMs = 6000;
constexpr uint64_t kValueRepeatMs = 10'000;
constexpr uint8_t kFirmwareReportVersion = 1;

bool IsBeingProgrammed(const Hardware& hardware)
{
    return hardware.updater && ZorvexBootloaderClient_IsProgramming(*hardware.updater);
}

bool CarriesSettings(Code code)
{
    return code == Code::Newer || code == Code::CountDiffers;
}

// The settings, offered by this side

bool OfferSettings(Hardware& hardware)
{
    wComSession& session = *hardware.session;
    ComMessage* request = nullptr;
    if (wComSession_CreateMessage(session, {}, ComMessage_Type::Request, "Device", kComBodyExpandable, request) != 0)
        return false;
    if (Hardware_WriteBuffer(hardware.settings, request->body) != 0) {
        wComSession_DestroyMessage(session, *request);
        return false;
    }
    const ComMessageCallback onEvent = Bind<Hardware_Sync_Device_Callback>(hardware);
    return wComSession_SendOrDestroy(session, *request, kSettingsTimeoutMs, 1, onEvent) == 0;
}

void FinishSettingsSync(Hardware& hardware)
{
    hardware.settingsSynced = true;
    hardware.syncGate = 0;
    Hardware_ConfigurePeripherals(hardware);
}

int OnNewerSettings(Hardware& hardware, Buffer& body)
{
    HardwareSettings theirs;
    if (Hardware_ReadBuffer(body, theirs) != 0)
        return 0;
    Hardware_AdoptSettings(hardware, theirs);
    if (Hardware_Save(hardware, "Hardware_Sync_Device_Callback", false) == 0)
        FinishSettingsSync(hardware);
    else
        wrintf("Hardware: Hardware_Sync_Callback: Failed to save\r\n");
    return kComRequestDone;
}

// The settings, offered by the other side

Code ReconcileSettings(Hardware& hardware, Buffer& body)
{
    HardwareSettings theirs;
    if (const int result = Hardware_ReadBuffer(body, theirs)) {
        wrintf("Hardware_ReadBuffer: %i\r\n", result);
        return Code::Unreadable;
    }

    // Only the board knows how many channels it has, whichever record is the later.
    if (!hardware.IsMaster() && theirs.peripheralCount != hardware.settings.peripheralCount)
        return Code::CountDiffers;
    hardware.settings.peripheralCount = theirs.peripheralCount;

    if (theirs.saveTime < hardware.settings.saveTime)
        return Code::Newer;
    if (theirs.saveTime == hardware.settings.saveTime) {
        hardware.settingsSynced = true;
        return Code::NoChange;
    }

    Hardware_AdoptSettings(hardware, theirs);
    if (Hardware_Save(hardware, "Hardware_MessageReceived.Device", false) != 0)
        return Code::SaveFailed;
    Hardware_ConfigurePeripherals(hardware);
    hardware.settingsSynced = true;
    return Code::Taken;
}

void Respond(Hardware& hardware, const ComMessage& request, Code code)
{
    wComSession& session = *hardware.session;
    ComMessage* response = nullptr;
    if (wComSession_CreateResponseMessage(session, kComBodyExpandable, request, response) != 0)
        return wrintf("Hardware: Sync: Failed to create response message\r\n");

    Buffer& body = response->body;
    if (Buffer_Add<Code>(body, code) || (CarriesSettings(code) && Hardware_WriteBuffer(hardware.settings, body)))
        return wComSession_DestroyMessage(session, *response);
    wComSession_SendOrDestroy(session, *response, 0, 0);
}

int OnSettings(Hardware& hardware, ComMessage& message)
{
    const Code code = ReconcileSettings(hardware, message.body);
    if (message.type == ComMessage_Type::Request)
        Respond(hardware, message, code);
    return 1;
}

// The peripherals

/// One request at a time, which leaves the line free for values.
void SyncPeripherals(Hardware& hardware, MonotonicMs now)
{
    const Peripheral* finished = nullptr;
    for (Peripheral& peripheral : hardware.peripherals) {
        if (Peripheral_Work(peripheral, now, !hardware.syncing) == 1)
            hardware.syncing = &peripheral;
        else if (hardware.syncing == &peripheral)
            finished = std::exchange(hardware.syncing, nullptr);
    }
    if (finished)
        LinkedList_MoveToEnd(hardware.peripherals, finished);
}

Peripheral* ReadAddressee(const Hardware& hardware, Buffer& body)
{
    uint16_t index = 0;
    return Buffer_ReadUInt16(body, index) == 0 ? Hardware_GetPeripheral(hardware, index) : nullptr;
}

int OnValue(Hardware& hardware, Buffer& body, MonotonicMs now)
{
    ComValue value;
    Peripheral* peripheral = ReadAddressee(hardware, body);
    if (!peripheral || Buffer_ReadComValue(body, value) != 0)
        return 0;
    if (value == peripheral->reported)
        return 1;
    peripheral->reported = value;
    peripheral->reportedAt = now;

    // What the other side dictates goes back to it, as a receipt.
    if (peripheral->description.side == (hardware.IsMaster() ? PeripheralSide::Input : PeripheralSide::Output)) {
        peripheral->wanted = value;
        peripheral->nextSend = 0;
    }
    return 1;
}

/// Looks at one peripheral in each call.
int NextValue(Hardware& hardware, ComMessage& out, MonotonicMs now)
{
    OwnedList<Peripheral>& list = hardware.peripherals;
    Peripheral* peripheral = LinkedList_Get(list, LinkedList_IndexOf(list, hardware.cursor) + 1);
    hardware.cursor = peripheral;
    if (!peripheral || now < peripheral->nextSend)
        return 0;

    peripheral->nextSend = now + kValueRepeatMs;
    LinkedList_MoveToEnd(list, peripheral);
    hardware.cursor = nullptr;
    return Buffer_AddUInt16(out.body, peripheral->index) == 0 && Buffer_AddComValue(out.body, peripheral->wanted) == 0;
}

void LogFirmwareReport(Bytes body)
{
    ByteReader reader(body);
    const auto version = reader.Read<uint8_t>();
    if (!reader.Ok())
        return wrintf("Failed to read version from message!\r\n");
    if (version != kFirmwareReportVersion)
        return wrintf("Unknown message version! > %u\r\n", version);

    const auto mode = reader.Read<uint8_t>();
    const auto modelID = reader.Read<uint8_t>();
    const std::string modelName(AsTextUpToNul(reader.Rest()));
    if (modelName.size() > ZorvexBootloader_HWInfo::kMaxModelNameLength)
        return wrintf("Model name is too long! > %s\r\n", modelName.c_str());

    reader.Take(modelName.size() + 1);
    const auto hwVersion = reader.Read<uint8_t>();
    const bool hwBeta = reader.Read<uint8_t>() == 1;
    const auto fwVersion = reader.Read<uint32_t>();
    wrintf("Firmware: %u, %u, %s, %u, %u, %u\r\n", mode, modelID, modelName.c_str(), hwVersion, hwBeta, fwVersion);
}

} // namespace

void Hardware_Work(Hardware& hardware, MonotonicMs now)
{
    wComTransport_Work(hardware.transport, now);
    if (hardware.updater)
        ZorvexBootloaderClient_Work(*hardware.updater, now);
    if (IsBeingProgrammed(hardware))
        return;

    if (!hardware.syncGate)
        hardware.syncGate = now + kSyncPauseMs;
    if (now < *hardware.syncGate)
        return;

    if (!hardware.settingsSynced) {
        const bool sent = OfferSettings(hardware);
        hardware.syncGate = now + (sent ? kSettingsRepeatMs : kSyncPauseMs);
        if (sent)
            return;
    }
    SyncPeripherals(hardware, now);
}

int Hardware_NextMessage(Hardware& hardware, ComMessage& out, MonotonicMs now)
{
    if (hardware.updater && ZorvexBootloaderClient_NextMessage(*hardware.updater, out, now) == 1)
        return 1;
    return IsBeingProgrammed(hardware) ? 0 : NextValue(hardware, out, now);
}

int Hardware_MessageReceived(Hardware& hardware, ComMessage& message, MonotonicMs now)
{
    if (hardware.updater && message.channelA.IsString(ZorvexBootloaderClient::kChannelA))
        return ZorvexBootloaderClient_MessageReceived(*hardware.updater, message, now);
    if (message.method.IsNone())
        return OnValue(hardware, message.body, now);
    if (message.method.IsString("Device"))
        return OnSettings(hardware, message);
    if (message.method.IsString("Firmware")) {
        LogFirmwareReport(message.body.Unread());
        return 1;
    }
    if (message.method.IsString("Peripheral")) {
        if (Peripheral* peripheral = ReadAddressee(hardware, message.body))
            return Peripheral_MessageReceived(*peripheral, message, now);
    }
    return 0;
}

int Hardware_Sync_Device_Callback(Hardware& hardware, ComMessage_Event event, ComMessage& /*request*/,
                                  ComMessage* response, MonotonicMs /*now*/)
{
    Code code{};
    if (event != ComMessage_Event::Response || Buffer_Read(response->body, code) != 0)
        return 0;

    if (code == Code::Taken || code == Code::NoChange) {
        wrintf("Hardware: Sync device response: %s\r\n", code == Code::Taken ? "OK" : "No change");
        FinishSettingsSync(hardware);
    } else if (CarriesSettings(code)) {
        wrintf("Hardware: Sync device response: %i\r\n", ToUnderlying(code));
        return OnNewerSettings(hardware, response->body);
    } else if (code < Code::Taken) {
        wrintf("Hardware: Sync device response error: %i\r\n", ToUnderlying(code));
    } else {
        wrintf("Hardware: Sync device response unknown code: %i\r\n", ToUnderlying(code));
    }
    return kComRequestDone;
}
