#include "devices/serial/MicroNetDevice.h"

#include "Libs/Log.h"

namespace {

using Kind = MicroNetDevice_Type;

constexpr const char* kSessionID = "be998d87-ef5d-47d9-a71a-c85b1ea96bd8";

constexpr uint64_t kSaveRetryMs = 1'000;
constexpr uint64_t kHeartbeatIntervalMs = 10'000;
constexpr uint64_t kBindTimeoutMs = 5'000;
constexpr int kBindTries = 5;

wComDevice* BaseDevice(const MicroNetDevice& device)
{
    return device.baseSession ? device.baseSession->device.Get() : nullptr;
}

void JoinNetwork(const MicroNetDevice& device)
{
    if (wComDevice* base = BaseDevice(device))
        wComDevice_SetNetworkID(*base, device.description.network);
}

/// `content` stays none when the file is written anew. False when the device has no file to go by.
bool LoadOrRewrite(MicroNetDevice& device, Json& content)
{
    const int loaded = MicroNetDevice_Load(device, content);
    printf("MicroNetDevice_Load: %i\r\n", loaded);
    if (loaded == 0) {
        wrintf("MicroNetDevice_Load success");
        return true;
    }
    wrintf("MicroNetDevice_Load failed: %i", loaded);

    // Nothing is known of this device, so its file is left for its next "Bind" to replace.
    if (device.description.kind == Kind::Master && device.description.remote.IsNone())
        return false;
    if (const int saved = MicroNetDevice_Save(device, true)) {
        wrintf("MicroNetDevice_Save failed: %i", saved);
        device.savePending = false;
        return false;
    }
    wrintf("MicroNetDevice_Save success");
    return true;
}

/// Does nothing unless there is a manager that has not seen the device yet.
void Publish(MicroNetDevice& device)
{
    if (device.manager || !g_VirtualManager)
        return;
    device.manager = g_VirtualManager.get();

    const MicroNetDescription& description = device.description;
    uuid id;
    uuid_GenerateHash(id, ComValue_ToString(description.remote));
    Json data = jansson_object({{"id", id}, {"type", "device"}});
    Json_Set(data, "model", ComValue_ToString_ex(description.function));
    Json_Set(data, "name", ComValue_ToString_ex(description.remote));
    const int result = VirtualManager_CreateDevice(*device.manager, std::move(data), &device.virtualDevice);
    wrintf("MicroNetDevice: VirtualManager_CreateDevice: %i", result);

    for (MicroNetPeripheral& peripheral : device.peripherals)
        MicroNetPeripheral_SetDevice(peripheral, device);
}

// Sending

/// Null when none can be made.
ComMessage* NewMessage(const MicroNetDevice& device, ComMessage_Type type, std::string_view method)
{
    ComMessage* message = nullptr;
    if (!device.session || wComSession_CreateMessage(*device.session, {}, type, method, kComBodyExpandable, message))
        return nullptr;
    return message;
}

/// Sends the message when its body has been `written`, and destroys it otherwise. Tells whether it is on its way.
bool Send(const MicroNetDevice& device, ComMessage& message, bool written, uint64_t timeoutMs = kMicroNetTimeoutMs,
          int tries = 1, ComMessageCallback callback = {})
{
    if (written)
        return wComSession_SendOrDestroy(*device.session, message, timeoutMs, tries, callback) == 0;
    wComSession_DestroyMessage(*device.session, message);
    return false;
}

bool SendHeartbeatWhenDue(MicroNetDevice& device, MonotonicMs now)
{
    if (device.description.kind != Kind::Slave || device.description.power != MicroNetDevice_Power::Constant)
        return false;
    const wComDevice* base = BaseDevice(device);
    if (now < device.nextHeartbeat || !base || base->networkID.IsNone())
        return false;

    device.nextHeartbeat = now + kHeartbeatIntervalMs;
    ComMessage* message = NewMessage(device, ComMessage_Type::Message, "Heartbeat");
    return message && Send(device, *message, Buffer_AddUInt8(message->body, kMicroNetVersion) == 0);
}

void SendPeripheral(MicroNetDevice& device, MicroNetPeripheral& peripheral, MonotonicMs now)
{
    ComMessage* message = NewMessage(device, ComMessage_Type::Message, "Peripheral");
    if (!message)
        return;
    printf("------------------\r\nTX (%s)\r\n", peripheral.id.text);
    printf("My Local: %s\r\n", ComValue_ToString(peripheral.local));
    printf("My Remote: %s\r\n----------------\r\n", ComValue_ToString(peripheral.remote));
    if (Send(device, *message, MicroNetPeripheral_WriteBody(peripheral, message->body))) {
        peripheral.changed = false;
        peripheral.lastSend = now;
    }
}

void WorkPeripherals(MicroNetDevice& device, MonotonicMs now)
{
    MicroNetPeripheral* next = nullptr;
    for (MicroNetPeripheral& peripheral : device.peripherals) {
        MicroNetPeripheral_Work(peripheral);
        if (MicroNetPeripheral_IsDue(peripheral, now) && (!next || peripheral.ticket < next->ticket))
            next = &peripheral;
    }
    if (!next)
        return;
    SendPeripheral(device, *next, now);
    next->ticket = device.nextTicket++;
}

void SaveWhenDue(MicroNetDevice& device, MonotonicMs now)
{
    if (!device.savePending || now < device.saveDue)
        return;
    if ((device.saveNow || MicroNetDevice_MaySave(device)) && MicroNetDevice_Save(device, true) != 0)
        device.saveDue = now + kSaveRetryMs;
}

// Receiving

int OnHeartbeat(MicroNetDevice& device, const ComMessage& message, MonotonicMs now)
{
    if (message.source == device.description.remote)
        device.lastHeartbeat = now;

    // Only a request has a response. A heartbeat in return would be answered in its turn, for ever.
    ComMessage* response = nullptr;
    if (device.session && wComSession_CreateResponseMessage(*device.session, 1, message, response) == 0)
        Send(device, *response, Buffer_AddUInt8(response->body, kMicroNetVersion) == 0);
    return 1;
}

/// Null without memory.
MicroNetPeripheral* AddReportedPeripheral(MicroNetDevice& device, const uuid& id)
{
    wrintf("Peripheral not found: %s", id.text);
    Owned<MicroNetPeripheral> peripheral;
    if (MicroNetPeripheral_InitializePtr(id.text, peripheral) != 0 ||
        MicroNetDevice_RegisterPeripheral(device, std::move(peripheral)) != 0)
        return nullptr;
    device.savePending = true;
    device.saveNow = true;
    return LinkedList_GetLast(device.peripherals);
}

int OnPeripheral(MicroNetDevice& device, ComMessage& message)
{
    uuid id;
    if (!MicroNet_ReadVersion(message.body) || Buffer_ReadBuffer(message.body, id.bytes) != kUuidSize)
        return 0;
    uuid_Update(id);

    MicroNetPeripheral* peripheral = MicroNetDevice_GetPeripheral(device, id.text);
    if (!peripheral)
        peripheral = AddReportedPeripheral(device, id);
    if (!peripheral)
        return 0;
    MicroNetPeripheral_MessageReceived(*peripheral, message);
    return 1;
}

void OnBindResponse(MicroNetDevice& device, ComMessage& response)
{
    uint8_t version = 0;
    int8_t status = 0;
    if (const int result = Buffer_ReadUInt8(response.body, version) | Buffer_ReadInt8(response.body, status)) {
        wrintf("Buffer_ReadUInt8: %i", result);
        return;
    }
    if (version != kMicroNetVersion || status < 0)
        return;
    ComValue network;
    if (const int result = Buffer_ReadComValue(response.body, network)) {
        wrintf("Buffer_ReadComValue: %i", result);
        return;
    }

    device.description.network = network;
    device.description.remote = response.source;
    JoinNetwork(device);
    if (device.session)
        wComSession_SetRemoteID(*device.session, response.source);
    (void)MicroNetDevice_Save(device, false);
    MicroNetDevice_ResetPeripherals(device);
}

} // namespace

MicroNetDevice::~MicroNetDevice()
{
    MicroNetDevice_Dispose(*this);
}

int MicroNetDevice_Initialize(MicroNetDevice& device, wComSession& baseSession, std::string_view path,
                              const MicroNetDescription& description)
{
    device.baseSession = &baseSession;
    device.path = path;
    device.description = description;
    if (description.kind > Kind::Slave)
        device.description.kind = Kind::Unknown;

    Json content;
    if (!LoadOrRewrite(device, content))
        return -2;
    MicroNetDevice_Print(device);
    if (description.kind == Kind::Slave)
        JoinNetwork(device);
    Publish(device);
    if (const int result = content ? MicroNetDevice_LoadPeripherals(device, content) : 0) {
        wrintf("MicroNetDevice_LoadPeripherals failed: %i", result);
        return -3;
    }

    const MicroNetDescription& known = device.description;
    if (const int result =
            wComSession_Spawn(baseSession, kSessionID, known.function, known.channel, known.remote, &device.session)) {
        wrintf("wComSession_Spawn failed: %i", result);
        return -4;
    }
    device.session->m_FuncOut.received = Bind<MicroNetDevice_MessageReceived>(device);
    return 0;
}

int MicroNetDevice_InitializePtr(wComSession& baseSession, std::string_view path,
                                 const MicroNetDescription& description, Owned<MicroNetDevice>& out)
{
    return InitializePtrOrPrint<MicroNetDevice_Initialize>("MicroNetDevice_Initialize", out, baseSession, path,
                                                           description);
}

int MicroNetDevice_Dispose(MicroNetDevice& device)
{
    if (device.path.empty())
        return 0;
    wrintf("MicroNetDevice_Dispose(%p)", static_cast<void*>(&device));
    if (device.savePending)
        (void)MicroNetDevice_Save(device, true);

    wComSession_Close(device.session, &device);
    LinkedList_Dispose(device.peripherals);
    VirtualManager_DestroyDevice(device.virtualDevice);
    device.path.clear();
    return 0;
}

void MicroNetDevice_DisposePtr(Owned<MicroNetDevice>& device)
{
    DisposePtr<MicroNetDevice_Dispose>(device);
}

void MicroNetDevice_Print(const MicroNetDevice& device)
{
    const MicroNetDescription& description = device.description;
    wrintf("----------------New MicroNetDevice Loaded----------------");
    wrintf("type: %s", MicroNetDevice_Type_String[ToUnderlying(description.kind)]);
    if (description.kind == Kind::Slave)
        wrintf("network: %s", ComValue_ToString(description.network));
    wrintf("function: %s", ComValue_ToString(description.function));
    wrintf("channel: %s", ComValue_ToString(description.channel));
    wrintf("remote: %s", ComValue_ToString(description.remote));
    wrintf("power: %s", MicroNetDevice_Power_String[ToUnderlying(description.power)]);
    wrintf("--------------------------------------------------------");
}

void MicroNetDevice_Work(MicroNetDevice& device, MonotonicMs now)
{
    Publish(device);
    SaveWhenDue(device, now);
    if (!SendHeartbeatWhenDue(device, now))
        WorkPeripherals(device, now);
}

int MicroNetDevice_MessageReceived(MicroNetDevice& device, ComMessage& message, MonotonicMs now)
{
    if (message.method.IsString("Heartbeat"))
        return OnHeartbeat(device, message, now);
    if (message.method.IsString("Peripheral"))
        return OnPeripheral(device, message);
    return 0;
}

MicroNetPeripheral* MicroNetDevice_GetPeripheral(const MicroNetDevice& device, std::string_view id)
{
    uuid wanted;
    if (!uuid_tryParse(wanted, id))
        return nullptr;
    return LinkedList_Find(device.peripherals, [&](const MicroNetPeripheral& known) { return known.id == wanted; });
}

int MicroNetDevice_RegisterPeripheral(MicroNetDevice& device, Owned<MicroNetPeripheral> peripheral)
{
    if (MicroNetDevice_GetPeripheral(device, peripheral->id.text))
        return 1;
    peripheral->ticket = device.nextTicket++;
    if (LinkedList_AddLast(device.peripherals, std::move(peripheral)) != 0)
        return -1;
    MicroNetPeripheral_SetDevice(*LinkedList_GetLast(device.peripherals), device);
    return 0;
}

int MicroNetDevice_UnregisterPeripheral(MicroNetDevice& device, MicroNetPeripheral& peripheral)
{
    const Owned<MicroNetPeripheral> removed = LinkedList_Remove(device.peripherals, &peripheral);
    if (!removed)
        return 1;
    VirtualDevice_DestroyPoint(removed->point);
    return 0;
}

void MicroNetDevice_ResetPeripherals(MicroNetDevice& device)
{
    for (MicroNetPeripheral& peripheral : device.peripherals) {
        peripheral.lastSend = 0;
        peripheral.changed = true;
    }
}

int MicroNetDevice_Bind(MicroNetDevice& device)
{
    if (device.description.kind == Kind::Master)
        return -1;
    ComMessage* message = device.bindPending ? nullptr : NewMessage(device, ComMessage_Type::Request, "Bind");
    if (!message)
        return 1;

    // It is for the base session of a master on any network.
    message->network = {};
    message->channelA = {};
    message->channelB = {};
    const bool written = Buffer_AddUInt8(message->body, kMicroNetVersion) == 0 &&
                         Buffer_AddComValue(message->body, device.description.function) == 0 &&
                         Buffer_AddComValue(message->body, device.description.channel) == 0;
    device.bindPending =
        Send(device, *message, written, kBindTimeoutMs, kBindTries, Bind<MicroNetDevice_BindCallback>(device));
    return device.bindPending ? 0 : -2;
}

int MicroNetDevice_BindCallback(MicroNetDevice& device, ComMessage_Event event, ComMessage& /*request*/,
                                ComMessage* response, MonotonicMs /*now*/)
{
    if (event == ComMessage_Event::Removed)
        device.bindPending = false;
    if (event != ComMessage_Event::Response)
        return 0;
    OnBindResponse(device, *response);
    return kComRequestDone;
}
