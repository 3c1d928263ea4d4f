#include "devices/serial/MicroNet.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/Log.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/StateMachineWorker.h"
#include "wcom/Lines.h"
#include "wcom/wComRecords.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kSessionID = "4dadc5de-c799-4c85-bbbc-f03003ed7241";
constexpr uint32_t kBaudRate = 9600;

bool BuildStack(MicroNet& net, std::string_view serialPath)
{
    if (Serial_Initialize(net.serial, serialPath, kBaudRate, 'n', 8, 1) != 0)
        return false;
    wComLink_Initialize(net.link, CarrierLine_GetChannel(CarrierLine_FromSerial(net.serial)));
    wComNetwork_Initialize(net.network);
    wComTransport_Initialize(net.transport);
    wComNetwork_Attach(net.network, net.link);
    wComTransport_Attach(net.transport, net.network);

    const ComValue identity = ComID_AsValue(g_OrvaCore.deviceID);
    if (wComTransport_CreateDevice(net.transport, identity, g_OrvaCore.network, &net.device) != 0 ||
        wComDevice_CreateSession(*net.device, kSessionID, {}, {}, {}, &net.session) != 0)
        return false;
    net.session->m_FuncOut.received = Bind<MicroNet_MessageReceived>(net);
    return true;
}

/// Null on failure, and for a remote whose text is no plain file name: the sender chooses that text.
MicroNetDevice* AdoptDevice(MicroNet& net, const MicroNetDescription& description)
{
    const std::string name = ComValue_ToString(description.remote);
    if (std::ranges::any_of(name, [](unsigned char c) { return c == '/' || std::iscntrl(c); }))
        return nullptr;
    return MicroNet_CreateDevice(net, Format("%s/%s.json", net.folder.c_str(), name.c_str()), description);
}

void AnswerBind(wComSession& session, const ComMessage& request, bool known)
{
    ComMessage* response = nullptr;
    if (wComSession_CreateResponseMessage(session, kComBodyExpandable, request, response) != 0)
        return;
    if (Buffer_AddUInt8(response->body, kMicroNetVersion) == 0 && Buffer_AddInt8(response->body, known) == 0 &&
        Buffer_AddComValue(response->body, g_OrvaCore.network) == 0)
        wComSession_SendOrDestroy(session, *response, kMicroNetTimeoutMs, 1);
    else
        wComSession_DestroyMessage(session, *response);
}

int OnBind(MicroNet& net, ComMessage& request)
{
    MicroNetDescription description{.network = g_OrvaCore.network, .remote = request.source};
    uint8_t anyVersion = 0;
    if (Buffer_ReadUInt8(request.body, anyVersion) != 0 ||
        Buffer_ReadComValue(request.body, description.function) != 0 ||
        Buffer_ReadComValue(request.body, description.channel) != 0)
        return 0;

    const bool known = MicroNet_GetDevice(net, request.source) != nullptr;
    if (!known && !AdoptDevice(net, description))
        return 0;
    AnswerBind(*net.session, request, known);
    return 1;
}

} // namespace

MicroNet::~MicroNet()
{
    MicroNet_Dispose(*this);
}

int MicroNet_Initialize(MicroNet& net, std::string_view folder, std::string_view serialPath)
{
    if (Folder_Create(folder) < 0)
        return -1;
    net.folder = folder;
    if (!BuildStack(net, serialPath))
        return -2;
    MicroNet_Load(net, net.folder);
    net.task = StateMachineWorker_CreatePrio<MicroNet_Work>(net);
    return net.task ? 0 : -2;
}

int MicroNet_InitializePtr(std::string_view folder, std::string_view serialPath, Owned<MicroNet>& out)
{
    return InitializePtrOrPrint<MicroNet_Initialize>("MicroNet_Initialize", out, folder, serialPath);
}

void MicroNet_Dispose(MicroNet& net)
{
    if (net.folder.empty())
        return;
    wrintf("MicroNet_Dispose(%p): %i", static_cast<void*>(&net), net.devices.m_Count);
    LinkedList_Dispose(net.devices);
    wComSession_Close(net.session, &net);
    wComTransport_RemoveDevice(net.transport, net.device);
    wComTransport_Dispose(net.transport);
    wComNetwork_Dispose(net.network);
    wComLink_Dispose(net.link);
    Serial_Dispose(net.serial);
    net.task.Reset();
    net.folder.clear();
}

void MicroNet_DisposePtr(Owned<MicroNet>& net)
{
    DisposePtr<MicroNet_Dispose>(net);
}

void MicroNet_Work(MicroNet& net, MonotonicMs now)
{
    wComLink_Work(net.link, now);
    wComTransport_Work(net.transport, now);
    for (MicroNetDevice& device : net.devices)
        MicroNetDevice_Work(device, now);
}

void MicroNet_Load(MicroNet& net, const std::string& folder)
{
    wrintf("MicroNet_Load: \"%s\"", folder.c_str());
    for (const DirEntry& entry : FolderListing(folder)) {
        if (entry.isDirectory) {
            MicroNet_Load(net, entry.path);
        } else if (entry.isRegular && entry.name.ends_with(".json")) {
            wrintf("MicroNet: \"%s\"", entry.path.c_str());
            if (!MicroNet_CreateDevice(net, entry.path, {}))
                wrintf("MicroNet_CreateDevice failed!");
        }
    }
}

MicroNetDevice* MicroNet_CreateDevice(MicroNet& net, std::string_view path, const MicroNetDescription& description)
{
    Owned<MicroNetDevice> device;
    MicroNetDevice* added = nullptr;
    if (net.session && MicroNetDevice_InitializePtr(*net.session, path, description, device) == 0)
        AppendCreated(net.devices, std::move(device), &added);
    return added;
}

MicroNetDevice* MicroNet_GetDevice(const MicroNet& net, const ComValue& remote)
{
    return LinkedList_Find(net.devices, [&remote](const MicroNetDevice& device) {
        return device.session && device.session->remoteID == remote;
    });
}

MicroNetPeripheral* MicroNet_GetPeripheral(const MicroNet& net, const char* id)
{
    ComID parsed;
    if (!ComID_Parse(id, parsed)) {
        wrintf("MicroNetPeripheral_ParseUUID(%s) failed: %i", id, -1);
        return nullptr;
    }
    const ComValue mac = ComValue::Of(ComValue_Type::MAC, parsed.mac);
    const MicroNetDevice* device = MicroNet_GetDevice(net, mac);
    if (!device) {
        wrintf("MicroNet_GetDevice failed: %s", ComValue_ToString(mac));
        return nullptr;
    }
    return MicroNetDevice_GetPeripheral(*device, id);
}

int MicroNet_MessageReceived(MicroNet& net, ComMessage& message, MonotonicMs /*now*/)
{
    ComMessage_Print("MicroNet_MessageReceived", message);
    return message.method.IsString("Bind") ? OnBind(net, message) : 0;
}
