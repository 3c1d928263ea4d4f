#pragma once

#include "devices/smartrelay/Shelly2Device.h"
#include "network/SimpleHTTPClient.h"

struct ComMessage;

/// A switched socket with a power meter. Once a second it passes on what its points ask for, and reads the meter.
struct Shelly2_PlugS : Shelly2Plugin {
    Weak<VirtualPoint> output; ///< While it has a connection it is sent every second, and the next two are ignored.
    Weak<VirtualPoint> on;     ///< Any change switches on, one to false too.
    Weak<VirtualPoint> off;    ///< Any change switches off.
    Weak<VirtualPoint> power;
    MonotonicMs nextPoll = 0;

    /// Used in turn, so that a poll does not cut off the one before it, whose time-out is a whole period.
    std::array<SimpleHTTPClientHandle, 2> polls;
    size_t pollCount = 0;
};

/// Returns 0; -1, logged, when a point cannot be made.
[[nodiscard]] int Shelly2_PlugS_Initialize(Shelly2_PlugS& plug, Shelly2Device& device);
[[nodiscard]] int Shelly2_PlugS_InitializePtr(Shelly2Device& device, Owned<Shelly2_PlugS>& out);

/// Ends the polls under way. The points go with the virtual device.
void Shelly2_PlugS_Dispose(Shelly2_PlugS& plug);
void Shelly2_PlugS_DisposePtr(Owned<Shelly2_PlugS>& plug);

void Shelly2_PlugS_Work(Shelly2_PlugS& plug, MonotonicMs now);

/// Both return 0; -1 without a usable address; -2 when the request cannot start.
int Shelly2_PlugS_SendValue(Shelly2_PlugS& plug, const char* key, const char* value);
int Shelly2_PlugS_GetPower(Shelly2_PlugS& plug);

void Shelly2_PlugS_GetPower_Callback(Shelly2_PlugS& plug, SimpleHTTPClientEvent event, SimpleHTTPClient& request);

/// Returns 1.
int Shelly2_PlugS_MessageReceived(Shelly2_PlugS& plug, ComMessage& message, MonotonicMs now);

// Its row of `g_Shelly2Device_DeviceList`.
[[nodiscard]] Owned<Shelly2Plugin> Shelly2_PlugS_Plugin_Init(Shelly2Device& device);
void Shelly2_PlugS_Plugin_Work(Shelly2Plugin& plugin, MonotonicMs now);
void Shelly2_PlugS_Plugin_Dispose(Owned<Shelly2Plugin> plugin);
