#pragma once

// Carries a payload that is too big for one websocket frame, one acknowledged segment at a time. Every packet of a
// transfer has the id of the whole packet.
//
//     sender                                                receiver
//     "SEG" TransferRequest: 2 | total u32 | kind u8   ->
//                                                      <-   "SEG" TransferReply: 1 | status u8
//     method, Segment: offset u32 | length u16 | data  ->
//                                                      <-   "SEG" SegmentAck: 1 | status u8 | length u16
//     ... and the last segment under the packet's own kind

#include "Libs/Buffer.h"
#include "network/relay/wNetworkChannel.h"

#include <string>

inline constexpr size_t kSegmentSize = 9216;
inline constexpr size_t kSegmentHeaderSize = 6;

/// The largest payload that travels whole. That is a full segment, which must not be segmented again.
inline constexpr size_t kMaxUnsegmentedPayload = kSegmentHeaderSize + kSegmentSize;

/// The receiver's status on the wire, and why a transfer has failed.
enum class TransferReason : uint8_t {
    None = 0,
    UnknownAnswerVersion = 1,
    BrokenOff = 2, ///< A time-out or an overrun.
    NoReply = 3,
    UnknownRequestVersion = 11,
    Empty = 12,
    NoMemory = 13,
};

struct wNetworkTransfer : Watchable {
    enum class Direction : uint8_t { Receiving, Sending };
    enum class State : uint8_t {
        SendRequest,
        AwaitAccept,
        Refused,
        TimedOut,
        SendSegment,
        AwaitAck,
        Receiving,
        Done,
        AwaitReply, ///< To the whole request.
        Remove,
    };

    State state = State::SendRequest;
    Direction direction = Direction::Sending;
    uint16_t peer = 0;
    uint16_t packetId = 0;
    uint32_t time = 0; ///< The second of the last step or answer.
    uint32_t replyTimeoutSeconds = 0;
    uint8_t retries = 0;
    TransferReason reason = TransferReason::None;
    QuorlPacketKind kind = QuorlPacketKind::Message;
    uint8_t extra = 0;
    std::string method;
    ChannelPacketCallback onStatus;
    Buffer data;           ///< The whole payload.
    uint32_t position = 0; ///< Everything before it is acknowledged, or received.
};

/// The transfers of one channel.
struct wNetworkSegmentation {
    wNetworkChannel* channel = nullptr;
    OwnedList<wNetworkTransfer> transfers;
};

/// Returns 0.
int wNetworkSegmentation_Initialize(wNetworkSegmentation& segmentation, wNetworkChannel& channel);

/// Returns 0; -1 without memory.
[[nodiscard]] int wNetworkSegmentation_InitializePtr(wNetworkChannel& channel, Owned<wNetworkSegmentation>& out);

/// Frees the transfers, without a call to their callbacks.
void wNetworkSegmentation_Dispose(wNetworkSegmentation& segmentation);
void wNetworkSegmentation_DisposePtr(Owned<wNetworkSegmentation>& segmentation);

/// Starts a transfer with a copy of `packet`; while the network is not registered, it waits for up to a minute.
/// Returns 0; -1 without memory for it; -2 when it cannot be listed.
[[nodiscard]] int wNetworkSegmentation_SendPacket(wNetworkSegmentation& segmentation, const QuorlDraft& packet,
                                                  ChannelPacketCallback onStatus, uint32_t timeoutSeconds);

/// Returns whether it took the packet; if not, the channel goes on with it. The last segment of a transfer is turned
/// into the whole packet, whose payload then lives in `storage`.
[[nodiscard]] bool wNetworkSegmentation_PacketReceived(wNetworkSegmentation& segmentation, QuorlPacket& packet,
                                                       Buffer& storage);

void wNetworkSegmentation_Work(wNetworkSegmentation& segmentation);

/// The transfer that is under way, or null.
wNetworkTransfer* wNetworkSegmentation_GetSegment(const wNetworkSegmentation& segmentation,
                                                  wNetworkTransfer::Direction direction, uint16_t peer,
                                                  uint16_t packetId);
