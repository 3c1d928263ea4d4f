#pragma once

#include "Libs/Log.h"
#include "devices/virtual/VirtualDevice.h"

struct Shelly2Device;
struct Shelly2Server;

/// What one model of relay adds to a device. Each model derives its own record.
struct Shelly2Plugin {
    Shelly2Device* device = nullptr;

    virtual ~Shelly2Plugin() = default;
};

struct Shelly2Model {
    const char* code;
    const char* title;

    /// Makes the points. Empty on failure.
    Owned<Shelly2Plugin> (*init)(Shelly2Device& device);

    // These get what `init` of the same row has made.
    void (*work)(Shelly2Plugin& plugin, MonotonicMs now);
    void (*dispose)(Owned<Shelly2Plugin> plugin);
};

extern const std::array<Shelly2Model, 2> g_Shelly2Device_DeviceList;

/// The `init` of a model's row: makes the model's record, or logs `failure` with the code and gives none.
template <class Model>
Owned<Shelly2Plugin> Shelly2Plugin_Init(Shelly2Device& device, int (*initializePtr)(Shelly2Device&, Owned<Model>&),
                                        const char* failure)
{
    Owned<Model> made;
    if (const int result = initializePtr(device, made))
        wrintf(failure, result);
    return made;
}

/// One relay on the local network, published as a virtual device and kept in "<devices folder>/<uuid>.json".
struct Shelly2Device {
    Shelly2Server* server = nullptr;
    uuid id;
    Json data; ///< "id", "type" (the model's code), "name", "ip", and whatever else its creator gave.
    Weak<VirtualDevice> virtualDevice;
    const Shelly2Model* model = nullptr; ///< Set together with `plugin`.
    Owned<Shelly2Plugin> plugin;
    bool writePending = false;
    MonotonicMs writeDue = 0; ///< In the future only after a write has failed.

    ~Shelly2Device();
};

/// Returns 0, or logged: -1 without an "id"; -2 when that is no uuid; -3 without data; -4 when the virtual device
/// cannot be made, or exists already; -5 when the plugin cannot be set up.
[[nodiscard]] int Shelly2Device_Initialize(Shelly2Device& device, Shelly2Server& server, Json data);

/// Returns 0; -1 without memory; -2 when the initialisation fails.
[[nodiscard]] int Shelly2Device_InitializePtr(Shelly2Server& server, Json data, Owned<Shelly2Device>& out);

/// Ends its requests and its virtual device. The file stays.
void Shelly2Device_Dispose(Shelly2Device& device);
void Shelly2Device_DisposePtr(Owned<Shelly2Device>& device);

/// Returns 0; -1 without a "type"; -2, logged, when the plugin fails; -3 for an unknown model.
[[nodiscard]] int Shelly2Device_SetupPlugin(Shelly2Device& device);

/// True for its uuid, and for a STRING that is its "name".
bool Shelly2Device_MatchComValue(const Shelly2Device& device, const ComValue& value);

void Shelly2Device_Work(Shelly2Device& device, MonotonicMs now);

// The file

/// Takes `data`, or for none the content of the file. Returns 0; -1, printed, with the old data kept.
[[nodiscard]] int Shelly2Device_ReadData(Shelly2Device& device, Json data);

/// Writes the file when that is pending. Returns 0; -2, logged.
[[nodiscard]] int Shelly2Device_WriteData(Shelly2Device& device);

/// Removes the file. Returns 0; -1, logged.
[[nodiscard]] int Shelly2Device_Delete(Shelly2Device& device);

// For the plugins

/// The "ip" of a device's data. Null unless it is a host with at most a port: anything else would reach the path or
/// the headers of a request.
const char* Shelly2Device_GetAddress(const jansson_t* data);

/// Returns 0; negative, logged.
[[nodiscard]] int Shelly2Device_CreatePoint(Shelly2Device& device, std::string_view name,
                                            VirtualPoint::Direction direction, ComValue_Type type,
                                            Weak<VirtualPoint>& out);
