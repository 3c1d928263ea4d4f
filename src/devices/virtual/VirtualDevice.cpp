#include "devices/virtual/VirtualDevice.h"

#include "Libs/File.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/virtual/VirtualManager.h"
#include "wcom/wComRecords.h"

namespace {

/// Between a point's name and its target, in the file.
constexpr char kArrow = '>';

constexpr uint64_t kSaveRetryMs = 1'000;

std::string FilePath(const VirtualDevice& device)
{
    return Format("%s/%s.json", device.manager->folder.c_str(), device.id.text);
}

Json ListConnections(const VirtualDevice& device)
{
    Json list = jansson_array();
    for (const VirtualPoint& point : device.points) {
        for (const std::string& target : point.connections) {
            if (!target.empty())
                Json_Append(list, point.name + kArrow + target);
        }
    }
    return list;
}

VirtualPoint* FindPoint(const VirtualDevice& device, std::string_view name)
{
    name = name.substr(0, name.find(kArrow));
    return LinkedList_Find(device.points, [name](const VirtualPoint& point) { return point.name == name; });
}

} // namespace

int VirtualDevice_Initialize(VirtualDevice& device, VirtualManager& manager, Json data)
{
    device.manager = &manager;
    device.data = std::move(data);
    if (const int result = VirtualDevice_ReadData(device)) {
        printf("VirtualDevice_ReadData failed with error code: %d\r\n", result);
        return -3;
    }

    const int loaded = VirtualDevice_LoadFile(device);
    if (loaded == 0)
        return 0;
    printf("VirtualDevice_LoadFile failed with error code: %d\r\n", loaded);

    // A file that would not load may hold a site's wiring, so it is kept beside the new one.
    if (const int result = File_SetAside(FilePath(device)) != 0 ? -2 : VirtualDevice_SaveFile(device)) {
        printf("VirtualDevice_SaveFile failed with error code: %d\r\n", result);
        return -4;
    }
    return 0;
}

int VirtualDevice_InitializePtr(VirtualManager& manager, Json data, Owned<VirtualDevice>& out)
{
    return InitializePtrOrPrint<VirtualDevice_Initialize>("VirtualDevice_InitializePtr failed with error code", out,
                                                          manager, std::move(data));
}

void VirtualDevice_Dispose(VirtualDevice& device)
{
    device.ReleaseWatchers();
    LinkedList_Dispose(device.points);
    device.data = nullptr;
}

void VirtualDevice_DisposePtr(Owned<VirtualDevice>& device)
{
    DisposePtr<VirtualDevice_Dispose>(device);
}

Json VirtualDevice_GetData(const VirtualDevice& device)
{
    Json points = jansson_array();
    for (const VirtualPoint& point : device.points)
        Json_Append(points, VirtualPoint_GetData(point));
    return jansson_object({
        {"id", device.id},
        {"type", JSON_getString(device.data, "type", "device")},
        {"model", JSON_getString(device.data, "model", "")},
        {"name", JSON_getString(device.data, "name", "No name!")},
        {"points", points},
    });
}

void VirtualDevice_Work(VirtualDevice& device, MonotonicMs now)
{
    for (VirtualPoint& point : device.points)
        VirtualPoint_Work(point, now);
    if (device.savePending && now >= device.saveDue && VirtualDevice_SaveFile(device) != 0)
        device.saveDue = now + kSaveRetryMs;
}

int VirtualDevice_CreatePoint(VirtualDevice& device, const jansson_t* description, Weak<VirtualPoint>* out)
{
    if (!js_getString(description, "name")) {
        printf("VirtualDevice_CreatePoint: name not found in _Data\r\n");
        return -1;
    }

    Owned<VirtualPoint> point;
    int result = VirtualPoint_InitializePtr(device, description, point);
    if (result == 0)
        result = AppendCreated(device.points, std::move(point), out);
    if (result != 0) {
        printf("VirtualPoint_InitializePtr failed with error code: %d\r\n", result);
        return -2;
    }
    VirtualDevice_ConnectPoints(device);
    return 0;
}

int VirtualDevice_DestroyPoint(Weak<VirtualPoint>& point)
{
    if (!point)
        return -1;
    LinkedList_Remove(point->device->points, point.Get());
    return 0;
}

int VirtualDevice_GetPoint(const VirtualDevice& device, std::string_view name, VirtualPoint** out)
{
    return ReportFound(FindPoint(device, name), out);
}

int VirtualDevice_ConnectPoint(VirtualDevice& device, std::string_view name, std::string_view target)
{
    wrintf("VirtualDevice_ConnectPoint: %.*s > %.*s", PRINTF_VIEW(name), PRINTF_VIEW(target));
    VirtualPoint* point = FindPoint(device, name);
    return point ? VirtualPoint_Connect(*point, target) : -1;
}

int VirtualDevice_DisconnectPoint(VirtualDevice& device, std::string_view name, std::string_view target)
{
    wrintf("VirtualDevice_DisconnectPoint: %.*s > %.*s", PRINTF_VIEW(name), PRINTF_VIEW(target));
    VirtualPoint* point = FindPoint(device, name);
    return point ? VirtualPoint_Disconnect(*point, target) : -1;
}

int VirtualDevice_ConnectPoints(VirtualDevice& device)
{
    int made = 0;
    for (const jansson_t* entry : JsonElements(jansson_object_get(device.data, "connections"))) {
        const std::string_view text = jansson_is_string(entry) ? jansson_string_value(entry) : "";
        const size_t arrow = text.find(kArrow);
        VirtualPoint* point = arrow == text.npos ? nullptr : FindPoint(device, text);
        if (point && VirtualPoint_Connect(*point, text.substr(arrow + 1)) == 0)
            ++made;
    }
    wrintf("%s: %i new connections made", device.id.text, made);
    return made;
}

int VirtualDevice_TransmitPoint(VirtualDevice& device, const VirtualPoint& point, std::string_view target)
{
    return VirtualManager_TransmitPoint(*device.manager, point, target);
}

int VirtualDevice_ReceivePoint(VirtualDevice& device, std::string_view target, ComValue& out)
{
    return VirtualManager_ReceivePoint(*device.manager, target, out);
}

int VirtualDevice_ReadData(VirtualDevice& device)
{
    return uuid_tryParse(device.id, jansson_readString(device.data, "id")) ? 0 : -1;
}

int VirtualDevice_LoadFile(VirtualDevice& device)
{
    const std::string path = FilePath(device);
    wrintf("VirtualDevice_LoadFile: %s", path.c_str());
    const Json stored = jansson_load_file(path.c_str());
    if (!stored)
        return -1;
    const jansson_t* connections = JSON_getArray(stored, "connections");
    return connections && jansson_object_set(device.data, "connections", connections) != 0 ? -2 : 0;
}

int VirtualDevice_SaveFile(VirtualDevice& device)
{
    if (jansson_object_set(device.data, "connections", ListConnections(device)) != 0)
        return -1;

    const std::string path = FilePath(device);
    wrintf("VirtualDevice_SaveFile: %s", path.c_str());
    if (const int result = jansson_dump_file(device.data, path.c_str())) {
        printf("jansson_dump_file: %i\r\n", result);
        return -2;
    }
    device.savePending = false;
    return 0;
}
