#pragma once

#include "Libs/Bytes.h"
#include "Libs/Callback.h"
#include "Libs/WAllocator.h"
#include "Libs/Weak.h"

/// How far the link has come with an outgoing message.
enum class wLinkStatus : uint8_t { Started, Written, Failed };

using wLinkStatusCallback = Callback<void(wLinkStatus)>;

/// One of the link's slots for outgoing messages. The payload is built in place, behind room for its frame header.
/// A `Weak` to a slot empties when its message is released, so it never points at the slot's next message.
struct wLinkMessage : Watchable {
    Owned<uint8_t[]> memory; ///< Null while the slot is free.
    MutableBytes frame;      ///< The header and the payload.
    MutableBytes payload;
    uint64_t turn = 0; ///< Its place in the queue.
    bool queued = false;
    bool framed = false; ///< The header is written and the payload masked.
    wLinkStatusCallback onStatus;
};

/// Frees the slot, without a call to its status callback.
void wLinkLayer_DisposeMessage(wLinkMessage& message);

struct wLinkMessageReleaser {
    void operator()(wLinkMessage* message) const { wLinkLayer_DisposeMessage(*message); }
};

/// Holds a slot while its message is built. The slot is free again unless the message is queued.
using wLinkReservation = std::unique_ptr<wLinkMessage, wLinkMessageReleaser>;
