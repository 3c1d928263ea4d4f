#pragma once

// The bottom of the stack: checked frames over a byte channel, which it keeps connected.
//
//     kind (1) | payload length (2) | CRC of those three (2) | payload | CRC of the payload (2), if there is one
//
// A broken frame is not scanned again, so a lost byte costs the next frame too. When one of that frame's last four
// bytes looks like a kind, the false header eats the start of the frame behind it, and so on for every resend, which
// has the same bytes. Resends less than a second apart also hold back the poll that would end this. On a line that can
// lose bytes, space the tries of a message more than a second apart.

#include "wcom/wComFunc.h"

/// The byte channel under a link. It belongs to the link's owner, and none of its calls blocks.
struct wComLinkChannel {
    static constexpr int kConnecting = 2;

    /// Returns 0 when connected; `kConnecting` to be asked again; anything else when it failed.
    /// Empty for a channel that is connected from the start, and never again once it has timed out.
    Callback<int(MonotonicMs now)> connect;
    Callback<int(MutableBytes buffer)> read; ///< Returns the bytes read; 0 or less for none.
    Callback<int(Bytes bytes)> write;        ///< Returns the bytes taken; 0 or less for none.
    Callback<int()> disconnect;              ///< A negative result is logged.

    /// Asked after a read that moved nothing, or after such a write when the link does not read or reads no more:
    /// whether the peer has gone, so that nothing can pass until a new connect. Empty for a channel that cannot tell,
    /// whose end only the deadline finds.
    Callback<bool()> closed;

    /// Asked after a read that moved nothing, when the connection is not `closed`: whether the peer sends nothing more,
    /// though it may still take what is sent. Empty for a channel that cannot tell.
    Callback<bool()> finished;
};

/// The frame that is being received, or sent.
struct wComLinkFrame {
    enum class Kind : uint8_t {
        None = 0,
        Poll = 0xAA,    ///< Keeps an idle link alive.
        Request = 0xAB, ///< Asks leave to send one data frame.
        Grant = 0xAC,
        Data = 0xFF,
    };

    struct Counters {
        uint32_t calls = 0;
        uint32_t bytes = 0;
        uint32_t frames = 0;
        uint32_t errors = 0;
    };

    static constexpr size_t kHeaderSize = 5;
    static constexpr size_t kCrcSize = 2;

    bool enabled = true; ///< This direction is in use. The owner may switch it at any time.
    bool ready = false;  ///< Prepared, and not yet wholly written.
    Kind kind = Kind::None;
    std::array<uint8_t, kHeaderSize + kComMaxPayload + kCrcSize> wire{};
    uint16_t cursor = 0; ///< The next byte of `wire` to store or to write.
    uint16_t length = 0; ///< Of the payload; once the frame is ready, the bytes left to write.
    Counters counters;
    Counters lastSecond;

    MutableBytes PayloadRoom() { return std::span(wire).subspan(kHeaderSize, kComMaxPayload); }

    /// What is left to write of a ready frame.
    Bytes Unwritten() const { return std::span(wire).subspan(cursor, length); }
};

/// Empties the frame. Its switch and its counters stay.
void wComLink_ResetBuffer(wComLinkFrame& frame);

/// Frames the `length` bytes that stand in `PayloadRoom()`, and makes the frame ready.
void wComLink_PrepareBuffer(wComLinkFrame& frame, wComLinkFrame::Kind kind);

/// The fields of a `wComLink`.
struct wComLinkState {
    enum class Receive : uint8_t { Hunting, Header, Payload };

    /// A half-duplex peer asks before it sends, and wants to be asked.
    struct Handshake {
        bool waitingForGrant = false;
        bool peerWantsGrant = false;
        bool grantHeld = false;
        MonotonicMs grantDeadline = 0;
    };

    wComLinkChannel channel;
    wComFuncOut m_FuncOut;
    wComFuncMax m_FuncMax; ///< Empty, as a rule.
    int32_t m_MaxSize = kComMaxPayload;
    bool up = false;
    bool printStatistics = false;

    Receive receiveState = Receive::Hunting;
    wComLinkFrame rx;
    wComLinkFrame tx;

    bool peerUsesFlowControl = false; ///< From its first request on, for the life of the link.
    Handshake handshake;

    bool peerFinished = false; ///< It sends nothing more on this connection, which is not read again.
    uint8_t probes = 0;        ///< Frames to send without delay from then on, whose reset shows a peer that has gone.

    MonotonicMs deadline = 0; ///< While up, when the peer counts as dead; while down, when to connect.
    MonotonicMs nextPoll = 0;
    MonotonicMs statisticsDeadline = 1;
};

/// Allocates nothing: the layer above reads and writes its messages inside the two frames.
struct wComLink : wComLinkState, Watchable {};

/// The owner then joins it to the layer above, as `wComNetwork_Attach` does. Returns 0.
int wComLink_Initialize(wComLink& link, const wComLinkChannel& channel);

/// Returns 0; -1 without memory.
[[nodiscard]] int wComLink_InitializePtr(const wComLinkChannel& channel, Owned<wComLink>& out);

int wComLink_GetMaxSize(wComLink& link, ComMessage& message);

/// One step, with at most one read and one write. It connects, polls after a second without sending, and reconnects
/// after six seconds without a valid frame. A connection whose peer has gone is closed at once, and the next connect
/// still waits for those six seconds. Once the peer sends nothing more, the link only sends, what it has and what
/// follows, until a write fails or the six seconds are over. The layer above may dispose the link from its callbacks;
/// the body that it was lent goes with the link.
void wComLink_Work(wComLink& link, MonotonicMs now);

// The two halves of that step.
void wComLink_ProcessRead(wComLink& link, MonotonicMs now);
void wComLink_ProcessWrite(wComLink& link, MonotonicMs now);

/// Leaves the channel as it is.
void wComLink_Dispose(wComLink& link);
void wComLink_DisposePtr(Owned<wComLink>& link);
