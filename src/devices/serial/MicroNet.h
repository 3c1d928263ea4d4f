#pragma once

#include "Libs/Serial.h"
#include "devices/serial/MicroNetDevice.h"
#include "wcom/wComLink.h"
#include "wcom/wComNetwork.h"

/// Small field devices on one serial line, which speak the message stack. A device announces itself with "Bind", gets
/// a file in the folder, and is known from then on.
struct MicroNet {
    std::string folder; ///< Empty once disposed.
    Serial serial;
    wComLink link;
    wComNetwork network;
    wComTransport transport;
    Weak<wComDevice> device;   ///< The controller's address on the line.
    Weak<wComSession> session; ///< Without channels. It takes "Bind", and each device's session is spawned from it.
    OwnedList<MicroNetDevice> devices;
    TaskHandle task;

    ~MicroNet();
};

/// The port need not be there yet: the link keeps trying. Returns 0; -1 when the folder cannot be made; -2 without
/// memory for the stack or the task.
[[nodiscard]] int MicroNet_Initialize(MicroNet& net, std::string_view folder, std::string_view serialPath);

/// Returns 0; -1 without memory; -2 when the initialisation fails.
[[nodiscard]] int MicroNet_InitializePtr(std::string_view folder, std::string_view serialPath, Owned<MicroNet>& out);

void MicroNet_Dispose(MicroNet& net);
void MicroNet_DisposePtr(Owned<MicroNet>& net);

void MicroNet_Work(MicroNet& net, MonotonicMs now);

/// Makes a device of each ".json" file in the folder and below it. A file that fails is logged and stays as it is.
void MicroNet_Load(MicroNet& net, const std::string& folder);

// These give null on failure, and when there is none.

MicroNetDevice* MicroNet_CreateDevice(MicroNet& net, std::string_view path, const MicroNetDescription& description);
MicroNetDevice* MicroNet_GetDevice(const MicroNet& net, const ComValue& remote);

/// Looks only in the device that is known by the MAC in `id`.
MicroNetPeripheral* MicroNet_GetPeripheral(const MicroNet& net, const char* id);

/// Answers "Bind". Returns 1 when it has, else 0.
///
///     request:  1 | function | channel
///     response: 1 | 1 when the device was known, else 0 | network
int MicroNet_MessageReceived(MicroNet& net, ComMessage& message, MonotonicMs now);
