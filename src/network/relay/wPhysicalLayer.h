#pragma once

#include "Libs/Bytes.h"
#include "Libs/Clock.h"
#include "network/ClientInterface.h"

/// The byte stream under the relay link, with a count of what has passed since the last connect.
struct wPhysicalLayer {
    ClientInterface stream;
    uint32_t bytesSent = 0;
    uint32_t bytesReceived = 0;
};

/// Leaves the layer without a stream.
void wPhysicalLayer_Initialize(wPhysicalLayer& layer);

/// The stream stays the caller's, and must outlive its use here.
void wPhysicalLayer_Setup(wPhysicalLayer& layer, const ClientInterface& stream);

/// Returns 1 when the stream is open or its name is being looked up; -1 when it failed or there is none.
[[nodiscard]] int wPhysicalLayer_Connect(wPhysicalLayer& layer, MonotonicMs now);

/// Returns the bytes read; 0 when nothing came or the stream failed; -1 without a stream.
[[nodiscard]] int wPhysicalLayer_Read(wPhysicalLayer& layer, MutableBytes out);

/// Returns the bytes taken; -1 when the stream failed or there is none.
[[nodiscard]] int wPhysicalLayer_Write(wPhysicalLayer& layer, Bytes bytes);

void wPhysicalLayer_Disconnect(wPhysicalLayer& layer);

/// Disconnects and lets go of the stream.
void wPhysicalLayer_Dispose(wPhysicalLayer& layer);
