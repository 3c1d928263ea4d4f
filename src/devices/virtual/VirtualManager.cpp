#include "devices/virtual/VirtualManager.h"

#include "Libs/Folder.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/cloud/CloudClientNetwork.h"
#include "wcom/wComRecords.h"

Owned<VirtualManager> g_VirtualManager;

namespace {

constexpr const char* kSessionID = "0f7b1fae-fb55-4c0b-b3b4-515a8a312e9b";

VirtualDevice* FindDevice(const VirtualManager& manager, const uuid& id)
{
    return LinkedList_Find(manager.devices, [&id](const VirtualDevice& device) { return device.id == id; });
}

/// Gives `data` a random "id", and looks for a device of its type and name. Returns 0, or a failure of
/// `VirtualManager_CreateDevice`.
int FindNamesake(const VirtualManager& manager, jansson_t* data, VirtualDevice*& found)
{
    uuid id;
    uuid_Generate(id);
    const bool identified = jansson_object_set(data, "id", id) == 0;

    const std::string_view type = jansson_readString(data, "type");
    if (type.empty()) {
        printf("VirtualManager_CreateDevice: Device type is empty or not set.\r\n");
        return -1;
    }
    const std::string_view name = jansson_readString(data, "name");
    if (name.empty()) {
        printf("VirtualManager_CreateDevice: Device name is empty or not set.\r\n");
        return -2;
    }
    return VirtualManager_GetDeviceByName(manager, type, name, &found) == 0 || identified ? 0 : -2;
}

/// Splits "<device uuid>.<point name>". Returns 0; -1 for no text; -4 without "."; -5 without a uuid.
int VirtualManager_ParseDestination(std::string_view target, uuid& deviceID, std::string_view& pointName)
{
    if (target.empty())
        return -1;
    const size_t dot = target.find('.');
    if (dot == target.npos)
        return -4;
    pointName = target.substr(dot + 1);
    return uuid_tryParse(deviceID, target) ? 0 : -5;
}

/// Returns 0; 1 for an absent device; -1 for a malformed target and -2 for a missing point, logged under `caller`.
int FindTarget(const VirtualManager& manager, std::string_view target, const char* caller, VirtualPoint*& point)
{
    uuid deviceID;
    std::string_view pointName;
    if (const int result = VirtualManager_ParseDestination(target, deviceID, pointName)) {
        wrintf("%s: VirtualManager_ParseDestination failed with error code: %d", caller, result);
        return -1;
    }
    const VirtualDevice* device = FindDevice(manager, deviceID);
    if (!device)
        return 1;
    if (VirtualDevice_GetPoint(*device, pointName, &point) != 0) {
        wrintf("%s: VirtualDevice_GetPoint failed", caller);
        return -2;
    }
    return 0;
}

} // namespace

VirtualManager::~VirtualManager()
{
    VirtualManager_Dispose(*this);
}

int VirtualManager_InitializeGlobal(wComDevice* device)
{
    if (g_VirtualManager)
        return 1;
    if (const int result = VirtualManager_InitializePtr("virtual", device, g_VirtualManager)) {
        printf("VirtualManager_InitializePtr failed with error code: %d\r\n", result);
        return -1;
    }
    return 0;
}

void VirtualManager_DisposeGlobal()
{
    VirtualManager_DisposePtr(g_VirtualManager);
}

int VirtualManager_Initialize(VirtualManager& manager, std::string_view folder, wComDevice* device)
{
    if (!device)
        device = CloudClientNetwork_GlobalDevice();
    if (!device)
        return -1;
    if (wComDevice_CreateSession(*device, kSessionID, ComValue::String("Virtual"), ComValue::UI8(0), {},
                                 &manager.session) != 0)
        return -2;

    manager.folder = folder;
    if (Folder_Create(folder) < 0) {
        printf("Failed to create folder: %s\r\n", manager.folder.c_str());
        return -4;
    }
    FolderConfig_Initialize(manager.config, folder);
    if (const int result = VirtualManager_ReadConfig(manager, nullptr)) {
        printf("VirtualManager_ReadConfig failed with error code: %d\r\n", result);
        return -5;
    }

    manager.session->m_FuncOut.received = Bind<VirtualManager_Received>(manager);
    manager.session->m_FuncOut.json = Bind<VirtualManager_JSON_Received>(manager);
    manager.task = StateMachineWorker_CreateTask<VirtualManager_TaskWork>(manager, "VirtualManager");
    return manager.task ? 0 : -3;
}

int VirtualManager_InitializePtr(std::string_view folder, wComDevice* device, Owned<VirtualManager>& out)
{
    return InitializePtrOrPrint<VirtualManager_Initialize>("VirtualManager_Initialize failed with error code", out,
                                                           folder, device);
}

void VirtualManager_Dispose(VirtualManager& manager)
{
    manager.ReleaseWatchers();
    LinkedList_Dispose(manager.devices);
    LinkedList_Dispose(manager.models);
    wComSession_Close(manager.session, &manager);
    manager.task.Reset();
    manager.config = {};
}

void VirtualManager_DisposePtr(Owned<VirtualManager>& manager)
{
    DisposePtr<VirtualManager_Dispose>(manager);
}

void VirtualManager_Work(VirtualManager& manager, MonotonicMs now)
{
    for (VirtualDevice& device : manager.devices)
        VirtualDevice_Work(device, now);
}

int VirtualManager_ReadConfig(VirtualManager& manager, jansson_t** out)
{
    return FolderConfig_Read(manager.config, out);
}

int VirtualManager_WriteConfig(VirtualManager& manager, Json content)
{
    return FolderConfig_Write(manager.config, std::move(content));
}

int VirtualManager_UpdateConfig(VirtualManager& manager, const jansson_t* changes)
{
    return FolderConfig_Update(manager.config, changes);
}

VirtualModel* VirtualManager_AddModel(std::string_view type, std::string_view model, std::string_view title)
{
    Owned<VirtualModel> record = MakeOwned<VirtualModel>();
    VirtualModel* added = nullptr;
    if (!g_VirtualManager || !record || AppendCreated(g_VirtualManager->models, std::move(record), &added) != 0)
        return nullptr;
    added->manager = g_VirtualManager.get();
    added->type = type;
    added->model = model;
    added->title = title;
    return added;
}

VirtualModel* VirtualManager_GetModel(std::string_view type, std::string_view model)
{
    if (!g_VirtualManager)
        return nullptr;
    return LinkedList_Find(g_VirtualManager->models,
                           [&](const VirtualModel& known) { return known.type == type && known.model == model; });
}

void VirtualManager_RemoveModel(VirtualModel* model)
{
    if (model)
        LinkedList_Remove(model->manager->models, model);
}

int VirtualManager_CreateDevice(VirtualManager& manager, Json data, Weak<VirtualDevice>* out)
{
    VirtualDevice* existing = nullptr;
    if (uuid id; uuid_tryParse(id, jansson_readString(data, "id")))
        existing = FindDevice(manager, id);
    else if (const int result = FindNamesake(manager, data, existing))
        return result;
    if (existing) {
        if (out)
            *out = existing;
        return 1;
    }

    Owned<VirtualDevice> device;
    if (const int result = VirtualDevice_InitializePtr(manager, std::move(data), device)) {
        printf("VirtualDevice_InitializePtr failed with error code: %d\r\n", result);
        return -2;
    }
    return AppendCreated(manager.devices, std::move(device), out);
}

int VirtualManager_DestroyDevice(Weak<VirtualDevice>& device)
{
    if (!device)
        return -1;
    LinkedList_Remove(device->manager->devices, device.Get());
    return 0;
}

int VirtualManager_GetDeviceByID(const VirtualManager& manager, std::string_view id, VirtualDevice** out)
{
    uuid parsed;
    return uuid_tryParse(parsed, id) ? ReportFound(FindDevice(manager, parsed), out) : 1;
}

int VirtualManager_GetDeviceByName(const VirtualManager& manager, std::string_view type, std::string_view name,
                                   VirtualDevice** out)
{
    const bool anyType = type == "any" || type == "*";
    const auto matches = [&](const VirtualDevice& device) {
        return (anyType || type == jansson_readString(device.data, "type")) &&
               name == jansson_readString(device.data, "name");
    };
    return ReportFound(LinkedList_Find(manager.devices, matches), out);
}

int VirtualManager_TransmitPoint(VirtualManager& manager, const VirtualPoint& point, std::string_view target)
{
    VirtualPoint* receiver = nullptr;
    if (const int result = FindTarget(manager, target, "VirtualManager_TransmitPoint", receiver))
        return std::min(result, 0);
    if (const int result = VirtualPoint_ReceivedValue(*receiver, point.value)) {
        wrintf("VirtualManager_TransmitPoint: VirtualPoint_ReceivedValue failed with error code: %i", result);
        return -3;
    }
    return 0;
}

int VirtualManager_ReceivePoint(VirtualManager& manager, std::string_view target, ComValue& out)
{
    VirtualPoint* source = nullptr;
    if (const int result = FindTarget(manager, target, "VirtualManager_ReceivePoint", source))
        return result;
    out = source->value;
    return 0;
}
