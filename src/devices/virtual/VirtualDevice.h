#pragma once

#include "Libs/LinkedList.h"
#include "devices/virtual/VirtualPoint.h"

struct VirtualManager;

/// The points of one logic app or field device. The manager owns it; its maker holds a `Weak`.
///
/// Its file, "<folder>/<uuid>.json", outlives it and keeps its connections, each as "<point name>><target>".
struct VirtualDevice : Watchable {
    VirtualManager* manager = nullptr;
    Json data; ///< "id", "type", "model", "name", and the "connections" as last loaded or saved.
    uuid id;
    bool savePending = false;
    MonotonicMs saveDue = 0; ///< In the future only after a save has failed.
    OwnedList<VirtualPoint> points;
};

/// For `VirtualManager_CreateDevice`. Loads the file, or writes a new one. Returns 0; -3, printed, when the "id" is no
/// uuid; -4, printed, when the file cannot be written.
[[nodiscard]] int VirtualDevice_Initialize(VirtualDevice& device, VirtualManager& manager, Json data);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int VirtualDevice_InitializePtr(VirtualManager& manager, Json data, Owned<VirtualDevice>& out);

void VirtualDevice_Dispose(VirtualDevice& device);
void VirtualDevice_DisposePtr(Owned<VirtualDevice>& device);

/// "id", "type", "model", "name" and "points", as tools see the device.
[[nodiscard]] Json VirtualDevice_GetData(const VirtualDevice& device);

/// Works the points, and then saves when that is pending.
void VirtualDevice_Work(VirtualDevice& device, MonotonicMs now);

// Points

/// Adds a point, which gets back the connections that are stored under its name. Make all of a device's points in one
/// turn: the next save drops the connections of those that are missing.
/// Returns 0; -1, printed, without a "name"; -2, printed, without memory.
[[nodiscard]] int VirtualDevice_CreatePoint(VirtualDevice& device, const jansson_t* description,
                                            Weak<VirtualPoint>* out);

/// Takes the point off its device and frees it. Returns 0; -1 when it is gone already.
int VirtualDevice_DestroyPoint(Weak<VirtualPoint>& point);

/// Finds the first point of that name, which ends at a ">". Returns 0; 1 when there is none.
[[nodiscard]] int VirtualDevice_GetPoint(const VirtualDevice& device, std::string_view name, VirtualPoint** out);

/// Both return -1 when there is no such point, else as `VirtualPoint_Connect` and `VirtualPoint_Disconnect`.
[[nodiscard]] int VirtualDevice_ConnectPoint(VirtualDevice& device, std::string_view name, std::string_view target);
[[nodiscard]] int VirtualDevice_DisconnectPoint(VirtualDevice& device, std::string_view name, std::string_view target);

/// Applies the stored connections to the points that exist. Returns how many were new.
int VirtualDevice_ConnectPoints(VirtualDevice& device);

/// As `VirtualManager_TransmitPoint` and `VirtualManager_ReceivePoint`.
int VirtualDevice_TransmitPoint(VirtualDevice& device, const VirtualPoint& point, std::string_view target);
[[nodiscard]] int VirtualDevice_ReceivePoint(VirtualDevice& device, std::string_view target, ComValue& out);

// The file

/// Takes the uuid from the data. Returns 0; -1 when the "id" is none.
[[nodiscard]] int VirtualDevice_ReadData(VirtualDevice& device);

/// Takes the "connections" from the file, and nothing else. Returns 0; -1 when it is missing or unreadable; -2 without
/// memory.
[[nodiscard]] int VirtualDevice_LoadFile(VirtualDevice& device);

/// Writes the data with the connections that the points have now. Returns 0; -1 without data; -2, printed.
[[nodiscard]] int VirtualDevice_SaveFile(VirtualDevice& device);
