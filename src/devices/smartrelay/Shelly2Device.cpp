/*
 * Ties one relay's JSON record to a virtual device and to the plugin of its model.
 * `Shelly2Device_Initialize` takes the data, publishes the virtual device and then runs the
 * model's `init`, each step building on the one before; `Shelly2Device_Dispose` undoes this in
 * reverse. The "type" in the data picks the row of the model table whose functions serve the
 * device from then on. `Shelly2Device_Work` saves the data when a write is pending and lets the
 * plugin work.
 */
#include "devices/smartrelay/Shelly2Device.h"

#include "Libs/File.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/smartrelay/Shelly2Server.h"
#include "devices/smartrelay/Shelly2_PlugS.h"
#include "devices/smartrelay/Shelly2_Plus_i4.h"

#include <algorithm>
#include <cctype>
#include <charconv>

// The first text is compared exactly with the "type" of a device. A new model needs a row here and
// a larger array size, in the header as well.
const std::array<Shelly2Model, 2> g_Shelly2Device_DeviceList = {{
    {"SHPLG-S", "Shelly Plug S", Shelly2_PlugS_Plugin_Init, Shelly2_PlugS_Plugin_Work, Shelly2_PlugS_Plugin_Dispose},
    {"SNSN-0024X", "Shelly Plus i4", Shelly2_Plus_i4_Plugin_Init, Shelly2_Plus_i4_Plugin_Work,
     Shelly2_Plus_i4_Plugin_Dispose},
}};

namespace {

constexpr uint64_t kWriteRetryMs = 1'000;

std::string FilePath(const Shelly2Device& device)
{
    return Shelly2Server_GetDevicePath(*device.server, device.id);
}

/// Returns as `VirtualManager_CreateDevice`; -3 without a manager.
int Publish(Shelly2Device& device)
{
    if (!g_VirtualManager)
        return -3;
    Json description =
        jansson_object({{"id", device.id}, {"type", "device"}, {"model", jansson_readString(device.data, "type")}});
    if (const char* name = js_getString(device.data, "name"))
        Json_Set(description, "name", name);

    // One that exists already is another's, and must not go with this device.
    Weak<VirtualDevice> made;
    // `made` is passed on only after success, so `Shelly2Device_Dispose` cannot destroy a virtual
    // device that something else has created.
    const int result = VirtualManager_CreateDevice(*g_VirtualManager, std::move(description), &made);
    if (result == 0)
        device.virtualDevice = made;
    return result;
}

bool IsHost(std::string_view text)
{
    return !text.empty() &&
           std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool IsPort(std::string_view text)
{
    uint16_t port = 0;
    // The 16-bit target makes 70000 an error, and so is an empty text. Comparing `end` refuses
    // trailing characters, as in "80/x".
    const auto [end, error] = std::from_chars(text.begin(), text.end(), port);
    return error == std::errc() && end == text.end();
}

} // namespace

Shelly2Device::~Shelly2Device()
{
    Shelly2Device_Dispose(*this);
}

int Shelly2Device_Initialize(Shelly2Device& device, Shelly2Server& server, Json data)
{
    // Set first, because the path of the file is asked from the server.
    device.server = &server;
    const char* id = js_getString(data, "id");
    if (!id) {
        wrintf("Shelly2Device_Initialize: id is NULL");
        return -1;
    }
    // `id` points into `data`, so it has to be used before `data` is moved away below.
    if (!uuid_tryParse(device.id, id)) {
        wrintf("Shelly2Device_Initialize: id (%s) is invalid", id);
        return -2;
    }
    if (Shelly2Device_ReadData(device, std::move(data)) != 0)
        return -3;

    // Comes after the data, from which it takes model and name, and before the plugin, whose
    // points need the virtual device.
    if (const int result = Publish(device)) {
        wrintf("VirtualManager_CreateDevice failed: %i", result);
        return -4;
    }
    if (const int result = Shelly2Device_SetupPlugin(device)) {
        wrintf("Shelly2Device_SetupPlugin failed: %i", result);
        // Also takes away the points that the plugin may have made before it failed.
        VirtualManager_DestroyDevice(device.virtualDevice);
        return -5;
    }
    return 0;
}

int Shelly2Device_InitializePtr(Shelly2Server& server, Json data, Owned<Shelly2Device>& out)
{
    return InitializePtrOrPrint<Shelly2Device_Initialize>("Shelly2Device_Initialize", out, server, std::move(data));
}

void Shelly2Device_Dispose(Shelly2Device& device)
{
    // The destructor calls this function again after an explicit dispose; the exchange makes sure
    // that the plugin is handed over only once. It goes first, while the virtual device and the
    // data still exist.
    if (const Shelly2Model* model = std::exchange(device.model, nullptr))
        model->dispose(std::move(device.plugin));
    VirtualManager_DestroyDevice(device.virtualDevice);
    device.data = nullptr;
}

void Shelly2Device_DisposePtr(Owned<Shelly2Device>& device)
{
    DisposePtr<Shelly2Device_Dispose>(device);
}

int Shelly2Device_SetupPlugin(Shelly2Device& device)
{
    JSON_Printf(device.data);
    const char* code = js_getString(device.data, "type");
    if (!code)
        return -1;
    const auto model = std::ranges::find(g_Shelly2Device_DeviceList, std::string_view(code), &Shelly2Model::code);
    if (model == g_Shelly2Device_DeviceList.end())
        return -3;

    Owned<Shelly2Plugin> plugin = model->init(device);
    if (!plugin) {
        wrintf("Shelly2Device_SetupPlugin (%s) failed", code);
        return -2;
    }
    // Both are set only after `init` has succeeded, so `Shelly2Device_Work` can take a model as
    // proof of a plugin. The pointer stays valid because the table is never changed.
    device.model = &*model;
    device.plugin = std::move(plugin);
    return 0;
}

bool Shelly2Device_MatchComValue(const Shelly2Device& device, const ComValue& value)
{
    const char* name = js_getString(device.data, "name");
    // A device without a name is matched by its uuid alone.
    return value == ComValue::Uuid(device.id) || (name && value.IsString(name));
}

void Shelly2Device_Work(Shelly2Device& device, MonotonicMs now)
{
    // With nothing pending the write returns 0 at once, so this is cheap in each pass. After a
    // failure at 5000 the next attempt comes at 6000, and it writes the data as they are by then.
    if (now >= device.writeDue && Shelly2Device_WriteData(device) != 0)
        device.writeDue = now + kWriteRetryMs;
    if (device.model)
        device.model->work(*device.plugin, now);
}

int Shelly2Device_ReadData(Shelly2Device& device, Json data)
{
    jansson_error_t error{};
    // Data that are passed in win over the file. Loading needs `server` and `id` to be set, as
    // they make up the path.
    if (!data)
        data = jansson_load_file(FilePath(device).c_str(), &error);
    if (!data) {
        printf("Shelly2Device_ReadData: %s\r\n", error.text);
        return -1;
    }
    device.data = std::move(data);
    return 0;
}

int Shelly2Device_WriteData(Shelly2Device& device)
{
    if (!device.writePending)
        return 0;
    const std::string path = FilePath(device);
    wrintf("Shelly2Device_WriteData: %s", path.c_str());
    if (const int result = jansson_dump_file(device.data, path.c_str())) {
        wrintf("jansson_dump_file failed: %i", result);
        return -2;
    }
    // Cleared only after success, so a failed write stays pending for the retry.
    device.writePending = false;
    return 0;
}

int Shelly2Device_Delete(Shelly2Device& device)
{
    const std::string path = FilePath(device);
    if (File_Remove(path) != 0) {
        wrintf("Shelly2Device_Delete: %s", path.c_str());
        return -1;
    }
    return 0;
}

const char* Shelly2Device_GetAddress(const jansson_t* data)
{
    const char* address = jansson_readString(data, "ip");
    const std::string_view text = address;
    const size_t colon = text.find(':');
    // "relay:8080" passes as host and port, and "relay" as a host alone. "relay:" fails for its
    // empty port, ":80" for its empty host and "relay/x" for the slash. The result is the
    // unchanged text, port included.
    return IsHost(text.substr(0, colon)) && (colon == text.npos || IsPort(text.substr(colon + 1))) ? address : nullptr;
}

int Shelly2Device_CreatePoint(Shelly2Device& device, std::string_view name, VirtualPoint::Direction direction,
                              ComValue_Type type, Weak<VirtualPoint>& out)
{
    // Points can be made only between `Publish` and the end of the virtual device, which is why
    // the plugin is set up after publishing.
    if (!device.virtualDevice)
        return -3;
    const int result =
        VirtualDevice_CreatePoint(*device.virtualDevice, VirtualPoint_Describe(name, direction, type), &out);
    if (result != 0)
        wrintf("VirtualDevice_CreatePoint failed: %i", result);
    return result;
}
