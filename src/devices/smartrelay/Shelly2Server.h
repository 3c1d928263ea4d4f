#pragma once

#include "devices/smartrelay/Shelly2Connection.h"
#include "devices/smartrelay/Shelly2Device.h"
#include "devices/virtual/VirtualManager.h"
#include "network/TCPServer.h"

/// Keeps the smart relays of the site and takes their callbacks. Tools create and delete relays through its models
/// in the virtual device manager, which must be there first.
struct Shelly2Server {
    static constexpr uint16_t kPort = 8181;
    static constexpr int kMaxConnections = 5;

    FolderConfig config;
    Owned<TCPServer> listener;
    OwnedList<Shelly2Connection> connections;
    std::string devicesFolder;
    OwnedList<Shelly2Device> devices;
    std::array<Weak<VirtualModel>, g_Shelly2Device_DeviceList.size()> models;
    TaskHandle task;

    ~Shelly2Server();
};

extern Owned<Shelly2Server> g_Shelly2Server;

/// In the folder "Shelly". Returns 1 when it exists, else as `Shelly2Server_InitializePtr`.
[[nodiscard]] int Shelly2Server_InitializeGlobal();
void Shelly2Server_DisposeGlobal();

/// Returns 0; -3 or -4 when a folder cannot be made; -8 without a task. Printed: -5 without the configuration; -6
/// without a socket; -7 when the port is taken.
[[nodiscard]] int Shelly2Server_Initialize(Shelly2Server& server, std::string_view folder);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int Shelly2Server_InitializePtr(std::string_view folder, Owned<Shelly2Server>& out);

void Shelly2Server_Dispose(Shelly2Server& server);
void Shelly2Server_DisposePtr(Owned<Shelly2Server>& server);

void Shelly2Server_Work(Shelly2Server& server, MonotonicMs now);
inline constexpr auto& Shelly2Server_WorkTask = Shelly2Server_Work;

// As the `FolderConfig_` functions.
[[nodiscard]] int Shelly2Server_ReadConfig(Shelly2Server& server, jansson_t** out);
[[nodiscard]] int Shelly2Server_WriteConfig(Shelly2Server& server, Json content);
[[nodiscard]] int Shelly2Server_UpdateConfig(Shelly2Server& server, const jansson_t* changes);

// Devices

/// Makes a device of each file. One whose name is no uuid is a template: it gets an "id", and is saved under that.
/// A file that fails stays as it is. Returns 0.
int Shelly2Server_LoadDevices(Shelly2Server& server);

/// Returns 0; -1, logged.
[[nodiscard]] int Shelly2Server_AddDevice(Shelly2Server& server, Json data, Shelly2Device** out);

/// Hands the device over to the caller.
Owned<Shelly2Device> Shelly2Server_RemoveDevice(Shelly2Server& server, Shelly2Device& device);
void Shelly2Server_DestroyDevice(Shelly2Server& server, Shelly2Device& device);

/// Turns a uuid or the text form of a value into that value, and any other text into a STRING.
/// Returns 0; -1 when it is too long for that.
[[nodiscard]] int Shelly2Server_ParseName(std::string_view text, ComValue& name);

/// Finds the first device with that uuid or name. Returns 0; -1 when there is none.
[[nodiscard]] int Shelly2Server_GetDevice(const Shelly2Server& server, const ComValue& name, Shelly2Device** out);

[[nodiscard]] std::string Shelly2Server_GetDevicePath(const Shelly2Server& server, const uuid& id);

/// The models' create. Returns 0, or logged: -1 when the device cannot be made, or its "ip" is no address; -2 when
/// its file cannot be written, which it then keeps trying.
int Shelly2Server_CreateHandle(Shelly2Server& server, const VirtualModel& model, jansson_t* data, VirtualDevice*& out);

/// The models' destroy, by uuid or by name. Returns 0; -2 for a text that is neither; -3 for no such device; -4 when
/// its file cannot be removed.
int Shelly2Server_DestroyHandle(Shelly2Server& server, std::string_view id);

// Callbacks from the relays

/// Takes an accepted socket. Returns 0; -1 when too many are open; -2, logged, without memory.
int Shelly2Server_TCPRequest(Shelly2Server& server, Owned<Socket>& socket);

/// Returns 0; -1 without memory.
[[nodiscard]] int Shelly2Server_AddConnection(Shelly2Server& server, Owned<Shelly2Connection> connection);

/// Hands the connection over to the caller.
Owned<Shelly2Connection> Shelly2Server_RemoveConnection(Shelly2Server& server, Shelly2Connection& connection);

/// Returns 1 when the destination names a device, else 0. Anyone may call, so a callback changes nothing.
int Shelly2Server_HandleIncomming(Shelly2Server& server, ComMessage& message, MonotonicMs now);
