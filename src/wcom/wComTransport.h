#pragma once

#include "wcom/wComDevice.h"

struct wComNetwork;

/// The reliable layer. It queues, numbers and resends what goes out, matches replies to their requests, and gives every
/// other message to the devices that live on it.
///
/// A queued message belongs to the transport. Its callbacks hear `Sent`, then at most one outcome (its reply,
/// `RepeatsDone`, `Timeout` or `Error`), and last `Removed`. A request that goes in segments may hear an `Ack` without
/// an argument before its outcome; for a one-way message in segments that `Ack` is the outcome. Either may hear an
/// `Error` each time that the peer denies the transfer. A callback may create, send and destroy messages, and dispose
/// any session, any device or the transport itself.
struct wComTransport : Watchable {
    static constexpr uint64_t kMinTimeoutMs = 100;

    wComFuncOut m_FuncOut; ///< The owner, who gets what no device takes.
    wComFuncMax m_FuncMax;

    OwnedList<ComMessage> queue;
    int32_t capacity = 256;
    uint16_t nextMessageID = 0;
    ComValue lastSegmentID = ComValue::UI16(0);

    OwnedList<wComDevice> devices; ///< Behind the queue, so that they go first.
    Weak<wComDevice> cursor;       ///< The next to be asked for a message; null when it is the owner's turn.

    double utcOffset = 0; ///< From the last "UTC" broadcast.
};

/// Returns 0.
int wComTransport_Initialize(wComTransport& transport);

/// Returns 0; -1 without memory.
[[nodiscard]] int wComTransport_InitializePtr(Owned<wComTransport>& out);

/// Joins the transport and the network layer below it, both ways. Both are initialised first.
void wComTransport_Attach(wComTransport& transport, wComNetwork& network);

/// Times messages out, plans their resends, frees those that are finished, and works the devices.
void wComTransport_Work(wComTransport& transport, MonotonicMs now);

/// Frees its devices, and its messages without an event. Sessions stay with their owners.
void wComTransport_Dispose(wComTransport& transport);
void wComTransport_DisposePtr(Owned<wComTransport>& transport);

// Messages. One that is created must be sent or destroyed: until then it holds a place in the queue.

/// `size` is that of `ComMessage_Initialize`. Returns 0; 1 when the queue is full; -1 or -2 without memory.
[[nodiscard]] int wComTransport_CreateMessage(wComTransport& transport, ComMessage_Type type, int size,
                                              ComMessage*& out);

/// Returns 0; -1 when the copy cannot be made.
[[nodiscard]] int wComTransport_CopyMessage(wComTransport& transport, const ComMessage& source, ComMessage*& out);

/// Returns 0; 1 when the queue is full; -2 unless `request` is of a type that has a response; -1 or -3 without memory.
[[nodiscard]] int wComTransport_CreateReponseMessage(wComTransport& transport, int size, const ComMessage& request,
                                                     ComMessage*& out);

/// Sends it up to `tries` times, evenly spread over the timeout. Returns 0; 1 when it has been submitted before.
int wComTransport_SendMessage(wComTransport& transport, ComMessage& message, uint64_t timeoutMs, int tries);

/// The part of a submission that a message in segments shares: it gets its start time, its timeout and its tries.
void wComTransport_StartClock(ComMessage& message, uint64_t timeoutMs, int tries);

/// Gives up on the message. The next pass raises `Removed` and frees it.
void wComTransport_DestroyMessage(wComTransport& transport, ComMessage& message);

/// No queued message calls `user` any more. The messages themselves run their course.
void wComTransport_RemoveCallbacks(wComTransport& transport, const void* user);

/// As `wComTransport_RemoveCallbacks`, and destroys the messages that had such a callback.
void wComTransport_AbandonMessages(wComTransport& transport, const void* user);

/// Finds the queued message that `reply` answers. Returns 0; 1 when there is none.
[[nodiscard]] int wComTransport_GetRequestMessage(const wComTransport& transport, const ComMessage& reply,
                                                  ComMessage*& out);

uint16_t wComTransport_GetNextMessageID(wComTransport& transport);
void wComTransport_GetNextSegmentID(wComTransport& transport, ComValue& out);

/// The largest body that the layers below carry for `message`.
int wComTransport_GetMaxSize(wComTransport& transport, ComMessage& message);

// For the `wComFuncOut` of the layer below

/// Queued messages go first; then the owner and the devices take turns. Returns 1 when `out` holds a message, else 0.
int wComTransport_NextMessage(wComTransport& transport, ComMessage& out, MonotonicMs now);

/// Returns 1 when handled; 0 for a reply that nothing waits for; -3 when nobody took it.
int wComTransport_MessageReceived(wComTransport& transport, ComMessage& message, MonotonicMs now);

// Devices

/// Adds a device, which the transport owns. The identifiers are those of `wComDevice_Initialize`.
/// Returns 0; -1 or -2 without memory.
[[nodiscard]] int wComTransport_CreateDevice(wComTransport& transport, const ComValue& deviceID,
                                             const ComValue& networkID, Weak<wComDevice>* out);

/// Returns 0; 1 when there is none.
[[nodiscard]] int wComTransport_GetDevice(const wComTransport& transport, const ComValue& deviceID,
                                          const ComValue& networkID, wComDevice*& out);

/// Silences the device at once and empties the pointer, which may be empty already. A later pass frees the device.
void wComTransport_RemoveDevice(wComTransport& transport, Weak<wComDevice>& device);
