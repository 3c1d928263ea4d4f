// A device's file. A slave has "network" in place of "function", "channel" and "power".
//
//     {"version": 1, "function": <value>, "channel": <value>, "power": 0, "remote": <value>,
//      "peripherals": [{"id": <uuid>, "local": <value>, "remote": <value>}]}

#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/serial/MicroNetDevice.h"

namespace {

using Kind = MicroNetDevice_Type;

constexpr int kFileVersion = 1;
constexpr uint64_t kSaveIntervalMs = 60'000;

/// The value is NONE after a failure.
bool ReadValue(const jansson_t* object, const char* key, ComValue& value)
{
    return ComValue_ParseJSON(object, key, value) > 0;
}

Json TextOf(const ComValue& value)
{
    return jansson_string(ComValue_ToString(value));
}

int ReadMaster(const jansson_t* content, MicroNetDescription& description)
{
    wrintf("Loading master data...");
    if (!ReadValue(content, "function", description.function))
        return -3;
    if (!ReadValue(content, "channel", description.channel))
        return -4;
    const uint32_t power = JSON_getUInt32(content, "power", 0);
    description.power = static_cast<MicroNetDevice_Power>(power < MicroNetDevice_Power_String.size() ? power : 0);

    // Under any other remote the device would never be found, and each of its "Bind"s would add one more.
    const ComValue expected = description.remote;
    if (!ReadValue(content, "remote", description.remote) || description.remote.IsNone())
        return -5;
    return expected.IsNone() || description.remote == expected ? 0 : -5;
}

int ReadDescription(const jansson_t* content, MicroNetDescription& description)
{
    if (description.kind == Kind::Master)
        return ReadMaster(content, description);
    if (description.kind == Kind::Slave && !ReadValue(content, "network", description.network))
        return -2;
    return ReadValue(content, "remote", description.remote) ? 0 : -5;
}

Json BuildContent(const MicroNetDevice& device)
{
    const MicroNetDescription& description = device.description;
    Json content = jansson_object({{"version", kFileVersion}});
    if (description.kind == Kind::Master) {
        Json_Set(content, "function", TextOf(description.function));
        Json_Set(content, "channel", TextOf(description.channel));
        Json_Set(content, "power", description.power);
    } else if (description.kind == Kind::Slave) {
        Json_Set(content, "network", TextOf(description.network));
    }
    Json_Set(content, "remote", TextOf(description.remote));

    Json list = jansson_array();
    for (const MicroNetPeripheral& each : device.peripherals) {
        Json_Append(list,
                    jansson_object({{"id", each.id}, {"local", TextOf(each.local)}, {"remote", TextOf(each.remote)}}));
    }
    Json_Set(content, "peripherals", list);
    return content;
}

} // namespace

int MicroNetDevice_Load(MicroNetDevice& device, Json& content)
{
    wrintf("Loading MicroNetDevice data from: %s", device.path.c_str());
    Json stored = jansson_load_file(device.path.c_str());
    if (!stored)
        return -1;
    MicroNetDescription description = device.description;
    if (const int result = ReadDescription(stored, description))
        return result;
    device.description = description;
    content = std::move(stored);
    return 0;
}

int MicroNetDevice_LoadPeripherals(MicroNetDevice& device, const jansson_t* content)
{
    const jansson_t* list = JSON_getArray(content, "peripherals");
    if (!list)
        return -1;
    // One that is lost here comes back with the device's next report.
    for (const jansson_t* entry : JsonElements(list)) {
        Owned<MicroNetPeripheral> peripheral;
        if (MicroNetPeripheral_InitializePtr(jansson_readString(entry, "id"), peripheral) != 0)
            continue;
        ReadValue(entry, "local", peripheral->local);
        ReadValue(entry, "remote", peripheral->remote);
        (void)MicroNetDevice_RegisterPeripheral(device, std::move(peripheral));
    }
    return 0;
}

bool MicroNetDevice_MaySave(const MicroNetDevice& device)
{
    // Also true when the clock has been set back.
    return SystemTimeMS() - device.lastSave >= kSaveIntervalMs;
}

int MicroNetDevice_Save(MicroNetDevice& device, bool force)
{
    wrintf("MicroNetDevice_Save: %s > ", device.path.c_str());
    device.savePending = true;
    if (!force && !MicroNetDevice_MaySave(device)) {
        wrintf("Save time not reached yet!");
        return 1;
    }

    wrintf("Saving data to: %s", device.path.c_str());
    if (const int result = jansson_dump_file(BuildContent(device), device.path.c_str())) {
        wrintf("Failed to save MicroNetDevice data! Jansson dump Errorcode: %i", result);
        return -2;
    }
    device.lastSave = SystemTimeMS();
    device.savePending = false;
    return 0;
}
