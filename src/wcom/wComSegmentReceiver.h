#pragma once

#include "wcom/ComMessage.h"

struct wComDevice;

enum class wComSegmentReceiver_State : uint8_t {
    Initiated,
    Requested,
    Receiving,
    Done,
    Timeout,
    Error,
    Remove,
    Dispose,
};

inline constexpr std::array<const char*, 8> wComSegmentReceiver_State_PRI = {
    "Initiated", "Requested", "Receiving", "Done", "Timeout", "Error", "Remove", "Dispose"};

/// Rebuilds one message from its pieces, and hands it to the transport as if it had come whole; wComSegment.h has the
/// dialogue. The body grows with the bytes that arrive, whatever size the peer declares.
struct wComSegmentReceiver : Watchable {
    wComDevice* device = nullptr; ///< Its owner.
    ComValue segmentID;
    ComValue source;

    Owned<ComMessage> message; ///< From an accepted Request until it is delivered.
    uint32_t size = 0;         ///< As the Request declared it.
    bool delivered = false;

    wComSegmentReceiver_State state = wComSegmentReceiver_State::Initiated;
    uint32_t timeoutMs = 2000; ///< How long the sender may be silent. Its Request says.
    MonotonicMs deadline = 0;
};

/// Returns 0; -1 unless `first` is a Request.
[[nodiscard]] int wComSegmentReceiver_Initialize(wComSegmentReceiver& receiver, wComDevice& device,
                                                 const ComMessage& first);

/// Returns 0; -1 without memory; -2 unless `first` is a Request.
[[nodiscard]] int wComSegmentReceiver_InitializePtr(wComDevice& device, const ComMessage& first,
                                                    Owned<wComSegmentReceiver>& out);

/// Carries out one operation and answers it. Returns 1; -2 when the reply cannot be made; -3 when it cannot be sent.
int wComSegmentReceiver_MessageReceived(wComSegmentReceiver& receiver, ComMessage& operation, MonotonicMs now);

/// One step. The device frees a receiver that has reached `Dispose`.
void wComSegmentReceiver_Work(wComSegmentReceiver& receiver, MonotonicMs now);

/// Removes the callbacks of `user` from the request that waits for the message.
void wComSegmentReceiver_RemoveCallbacks(wComSegmentReceiver& receiver, const void* user);

void wComSegmentReceiver_Dispose(wComSegmentReceiver& receiver);
void wComSegmentReceiver_DisposePtr(Owned<wComSegmentReceiver>& receiver);
