#pragma once

// Devices that exist only inside the program. Logic apps and field devices publish their values as points, and tools
// connect the points to each other.
//
// The manager goes when the controller app is disabled, and takes every model, device and point with it, while their
// makers may run on. So they hold each by a `Weak`, and the functions that end one take a `Weak` that is empty:
//
//     // At the start. Without a manager, the pump goes on unpublished.
//     if (g_VirtualManager && VirtualManager_CreateDevice(*g_VirtualManager, data, &pump.device) == 0)
//         result = VirtualDevice_CreatePoint(*pump.device, VirtualPoint_Describe("On", Transmit, BOOL), &pump.point);
//
//     // At work.
//     if (pump.point)
//         VirtualPoint_SetValue(*pump.point, ComValue::Bool(pump.running));
//
//     // At the stop. The points go with their device.
//     VirtualManager_DestroyDevice(pump.device);
//
// Whoever outlives a manager keeps a `Weak<VirtualManager>` too, and publishes anew when another one has come.

#include "Libs/Callback.h"
#include "core/worker/StateMachineTask.h"
#include "devices/virtual/FolderConfig.h"
#include "devices/virtual/VirtualDevice.h"

struct ComMessage;
struct wComDevice;
struct wComSession;

/// A kind of device that tools can create. The module that owns such devices fills the callbacks that it supports,
/// and removes the model before it goes. For those that return an `int`, anything but 0 is a failure.
struct VirtualModel : Watchable {
    VirtualManager* manager = nullptr;
    std::string type;
    std::string model;
    std::string title;

    /// `data` is an object, which it may change and keep. It may leave `out` null.
    Callback<int(const VirtualModel& model, jansson_t* data, VirtualDevice*& out)> create;

    // `id` is any text that a peer chooses to send.
    Callback<Json(std::string_view id)> get;
    Callback<int(std::string_view id, jansson_t* data)> set;
    Callback<int(std::string_view id)> destroy;
};

/// Owns the models and the devices, carries values between points, and serves the session "Virtual".
struct VirtualManager : Watchable {
    std::string folder;
    Weak<wComSession> session;
    TaskHandle task;
    OwnedList<VirtualModel> models;
    OwnedList<VirtualDevice> devices;
    FolderConfig config;

    ~VirtualManager();
};

/// Empty while the controller app is stopped.
extern Owned<VirtualManager> g_VirtualManager;

/// In the folder "virtual". Returns 0; 1 when it exists; -1, printed.
[[nodiscard]] int VirtualManager_InitializeGlobal(wComDevice* device = nullptr);
void VirtualManager_DisposeGlobal();

/// The session lives on `device`, or for null on that of the cloud network. Returns 0; -1 without a device; -2 without
/// a session; -3 without a task; -4, printed, without the folder; -5, printed, without the configuration.
[[nodiscard]] int VirtualManager_Initialize(VirtualManager& manager, std::string_view folder, wComDevice* device);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int VirtualManager_InitializePtr(std::string_view folder, wComDevice* device, Owned<VirtualManager>& out);

void VirtualManager_Dispose(VirtualManager& manager);
void VirtualManager_DisposePtr(Owned<VirtualManager>& manager);

void VirtualManager_Work(VirtualManager& manager, MonotonicMs now);
inline constexpr auto& VirtualManager_TaskWork = VirtualManager_Work;

// As the `FolderConfig_` functions.
[[nodiscard]] int VirtualManager_ReadConfig(VirtualManager& manager, jansson_t** out);
[[nodiscard]] int VirtualManager_WriteConfig(VirtualManager& manager, Json content);
[[nodiscard]] int VirtualManager_UpdateConfig(VirtualManager& manager, const jansson_t* changes);

// Models, of `g_VirtualManager`

/// A new model without callbacks, to be held by a `Weak`. Null without a manager or without memory.
[[nodiscard]] VirtualModel* VirtualManager_AddModel(std::string_view type, std::string_view model,
                                                    std::string_view title);

/// The first that matches both texts, or null.
VirtualModel* VirtualManager_GetModel(std::string_view type, std::string_view model);

/// Null is allowed.
void VirtualManager_RemoveModel(VirtualModel* model);

// Devices

/// Finds or makes the device that `data` describes by "id", "type", "model" and "name". Without a usable "id" it is
/// looked up by type and name, and a new one gets a random uuid. Returns 0 when made; 1 when it exists, and `out` then
/// gets what may be another module's; -1, printed, without a type; -2, printed, without a name or when making fails.
[[nodiscard]] int VirtualManager_CreateDevice(VirtualManager& manager, Json data, Weak<VirtualDevice>* out);

/// Frees the device and its points; its file stays. Returns 0; -1 when it is gone already.
int VirtualManager_DestroyDevice(Weak<VirtualDevice>& device);

/// Anything may follow the uuid in `id`. Returns 0; 1 when there is none.
[[nodiscard]] int VirtualManager_GetDeviceByID(const VirtualManager& manager, std::string_view id, VirtualDevice** out);

/// The types "any" and "*" match all. Returns 0; 1 when there is none.
[[nodiscard]] int VirtualManager_GetDeviceByName(const VirtualManager& manager, std::string_view type,
                                                 std::string_view name, VirtualDevice** out);

// Transfers. A target whose device does not exist is waited for in silence; the other failures are logged.

/// Pushes the point's value. Returns 0, also for an absent device; -1 for a malformed target; -2 when the device has no
/// such point; -3 when that does not take the value.
int VirtualManager_TransmitPoint(VirtualManager& manager, const VirtualPoint& point, std::string_view target);

/// Copies the target's current value. Returns 0; 1 for an absent device; -1 and -2 as a push.
[[nodiscard]] int VirtualManager_ReceivePoint(VirtualManager& manager, std::string_view target, ComValue& out);

// The session

/// Returns 0: only JSON requests are served.
int VirtualManager_Received(VirtualManager& manager, ComMessage& message, MonotonicMs now);

/// Serves "list", "connect", "disconnect", and through the models "create", "get", "set" and "delete".
int VirtualManager_JSON_Received(VirtualManager& manager, ComMessage& message, jansson_t* request, Json& data,
                                 MonotonicMs now);
