#pragma once

#include "network/relay/wLinkFrame.h"
#include "network/relay/wLinkMessage.h"
#include "network/relay/wPhysicalLayer.h"

#include <string>

/// What a pass of the link found. `PingFailed` with nothing written and `Silent` may clear again; every other fault
/// leaves the stream unusable, and is reported until `wLinkLayer_Reset`.
enum class wLinkResult : int {
    Healthy = 0, ///< Also while the handshake goes on.
    Closed = 1,
    PingFailed = 4,
    Silent = 5, ///< Nothing has come for more than 20 s.
    HandshakeStalled = 6,
    WriteFailed = 7,
    BadFirstLine = 8,
    Refused = 9,
    NoMemory = 10,
    ReadFailed = 11,
};

enum class wLinkRole : uint8_t { Server, Client };

/// Three slots are kept for `Control`, so that a flood of data cannot keep the client from registering.
enum class wLinkPriority : uint8_t { Data = 2, Control = 3 };

struct wLinkHandshake;

/// A websocket over the physical layer: handshake, framing, keep-alive, and the slots of the outgoing messages.
/// Times are whole seconds of the steady clock.
struct wLinkLayer {
    enum class State : uint8_t { ReadHandshake, WriteHandshake, Open };

    /// The bytes are valid only during the call.
    using MessageCallback = Callback<void(Bytes message)>;

    static constexpr size_t kSlots = 128;
    static constexpr size_t kDataSlots = 125;

    wPhysicalLayer* physical = nullptr;
    State state = State::ReadHandshake;
    wLinkRole role = wLinkRole::Client;
    wLinkResult fault = wLinkResult::Healthy;
    bool masking = true;
    bool textMode = false; ///< Payloads travel as base64; a client asks a server for it by the path "/bs64".

    std::string hostHeader; ///< For the client's request.
    std::string key;        ///< For the client's request.
    Owned<wLinkHandshake> handshake;

    wLinkFrameReader incoming;
    MessageCallback onMessage;

    uint32_t lastPing = 0;
    uint32_t lastProgress = 0; ///< Of writing.
    uint32_t lastReceive = 0;

    std::array<wLinkMessage, kSlots> slots;
    uint64_t nextTurn = 0;
    Weak<wLinkMessage> current; ///< The message being written.
    Bytes unwritten;            ///< Of the current message.

    wLinkLayer();
    ~wLinkLayer();
};

/// Returns 0; 1 without memory.
[[nodiscard]] int wLinkLayer_Initialize(wLinkLayer& link, wPhysicalLayer& physical, wLinkRole role,
                                        wLinkLayer::MessageCallback onMessage);

/// Goes back to the start of the handshake. Queued messages stay, and a half-written one starts over.
/// Returns 0; 1 without memory, which the link then reports as its fault.
int wLinkLayer_Reset(wLinkLayer& link);

/// One step of the handshake, or one read and one write.
[[nodiscard]] wLinkResult wLinkLayer_Work(wLinkLayer& link, uint32_t now);

/// A free slot with a zeroed payload of `length` bytes; empty when there is none, or no memory.
[[nodiscard]] wLinkReservation wLinkLayer_CreateMessage(wLinkLayer& link, size_t length, wLinkPriority priority);

/// Hands the message to the link, which writes them in this order. `onStatus` is called from `wLinkLayer_Work`; from
/// here only when text mode finds no memory.
void wLinkLayer_EnqueueMessage(wLinkLayer& link, wLinkReservation message, wLinkStatusCallback onStatus = {});

/// Releases every message, without a call to its status callback, and disconnects.
void wLinkLayer_Disconnected(wLinkLayer& link);

void wLinkLayer_Dispose(wLinkLayer& link);
