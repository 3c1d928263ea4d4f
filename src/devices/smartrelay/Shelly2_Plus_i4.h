#pragma once

#include "devices/smartrelay/Shelly2Device.h"
#include "network/HTTPClient.h"

struct ComMessage;

/// Four push buttons. Their points are published, but nothing writes them: the query of a callback is not read.
struct Shelly2_Plus_i4 : Shelly2Plugin {
    std::array<Weak<VirtualPoint>, 4> buttons;
    Owned<HTTPClient> client; ///< Only while a command runs.
    MonotonicMs nextTick = 0;
};

/// Returns 0; -1, logged, when a point cannot be made.
[[nodiscard]] int Shelly2_Plus_i4_Initialize(Shelly2_Plus_i4& panel, Shelly2Device& device);
[[nodiscard]] int Shelly2_Plus_i4_InitializePtr(Shelly2Device& device, Owned<Shelly2_Plus_i4>& out);

/// Ends a command under way. The points go with the virtual device.
void Shelly2_Plus_i4_Dispose(Shelly2_Plus_i4& panel);
void Shelly2_Plus_i4_DisposePtr(Owned<Shelly2_Plus_i4>& panel);

/// Returns 0; -1 while another command runs, or without a client; -2 when the request cannot start.
[[nodiscard]] int Shelly2_Plus_i4_SendValue(Shelly2_Plus_i4& panel, const char* key, const char* value);

int Shelly2_Plus_i4_TurnCallback(Shelly2_Plus_i4& panel, HTTPClient& client, HTTPClientEvent event,
                                 HTTPClientResponse& response);

/// Returns 1.
int Shelly2_Plus_i4_MessageReceived(Shelly2_Plus_i4& panel, ComMessage& message, MonotonicMs now);

// Its row of `g_Shelly2Device_DeviceList`.
[[nodiscard]] Owned<Shelly2Plugin> Shelly2_Plus_i4_Plugin_Init(Shelly2Device& device);
void Shelly2_Plus_i4_Plugin_Work(Shelly2Plugin& plugin, MonotonicMs now);
void Shelly2_Plus_i4_Plugin_Dispose(Owned<Shelly2Plugin> plugin);
