#pragma once

#include "Libs/CircularBuffer.h"
#include "Libs/Uuid.h"
#include "network/relay/wLinkMessage.h"

#include <optional>

/// Whom a packet reaches, and whether it wants a reply. Those not marked go to one device of the named network.
enum class QuorlPacketKind : uint8_t {
    Control = 0,          ///< Between the client and the relay itself.
    Message = 1,          ///< No reply.
    ConfirmedRequest = 2, ///< The receiving channel sends an empty `Confirmation` by itself.
    Confirmation = 3,
    NetworkNotification = 4, ///< To every device of the named network.
    NetworkRequest = 5,      ///< To every device of the named network.
    NetworkReply = 6,
    GlobalNotification = 7, ///< To every network.
    GlobalRequest = 8,      ///< To every network.
    GlobalReply = 9,
    Request = 10,
    Reply = 11,
    TransferRequest = 12, ///< Opens a segmented transfer.
    TransferReply = 13,
    Segment = 14, ///< With more to follow; the last one has the kind of the whole packet.
    SegmentAck = 15,
};

/// The kind that answers `kind`; nothing when it is not a request.
constexpr std::optional<QuorlPacketKind> QuorlPacketKind_Reply(QuorlPacketKind kind)
{
    using enum QuorlPacketKind;
    if (kind == ConfirmedRequest || kind == NetworkRequest || kind == GlobalRequest || kind == Request)
        return static_cast<QuorlPacketKind>(ToUnderlying(kind) + 1);
    return std::nullopt;
}

constexpr bool QuorlPacketKind_IsRequest(QuorlPacketKind kind)
{
    return QuorlPacketKind_Reply(kind).has_value();
}

constexpr bool QuorlPacketKind_IsReply(QuorlPacketKind kind)
{
    using enum QuorlPacketKind;
    return kind == Confirmation || kind == NetworkReply || kind == GlobalReply || kind == Reply;
}

enum class QuorlProtocol : uint8_t { Information = 1, Registration, Network, ChannelControl, ChannelData };

enum class QuorlCipher : uint8_t { Plain, Aes128 };

/// A header's optional proof of its sender. It is carried and offered; nothing here can check it.
struct QuorlAuthentication {
    enum class Kind : uint8_t { None, TwoValues, UuidAndText };

    static constexpr size_t kValueSize = 16;

    Kind kind = Kind::None;
    Bytes first;           ///< The first value, or the UUID.
    Bytes second;          ///< Of `TwoValues`.
    std::string_view text; ///< Of `UuidAndText`.
};

/// One relay packet. It only views its texts and its payload: a received packet is valid during the callback that
/// brings it, and whoever keeps a part copies it.
struct QuorlPacket {
    uint8_t version = 2;
    uint16_t id = 0; ///< A reply carries that of its request.
    QuorlPacketKind kind = QuorlPacketKind::Control;
    QuorlProtocol m_ProtocolMessageType = QuorlProtocol::ChannelData;
    QuorlCipher cipher = QuorlCipher::Plain;
    uint16_t segmentCount = 0; ///< Segments still to come, this one included; 0 outside a segmented transfer.
    uint8_t extra = 0;         ///< 1 in control packets, else 0. Replies and segments copy it.
    std::string_view m_Network;
    uint8_t m_ChannelID = 0; ///< The port.
    uint16_t m_SrcDevice = 0;
    uint16_t m_DestDevice = 0;
    std::string_view m_Method;
    QuorlAuthentication authentication;
    Bytes payload;
    uint32_t receivedAt = 0; ///< Whole seconds of the steady clock.
};

/// A packet being built, in place in one of the link's few slots. It is made, filled and sent within one call of its
/// maker; a draft that is dropped unsent gives its slot back. Payload bytes that are never written are zero.
struct QuorlDraft : QuorlPacket {
    wLinkReservation message;
    MutableBytes room;          ///< The part of the payload that is not written yet.
    size_t requestedLength = 0; ///< Less than the payload's size when that has room for a cipher.
};

// Payload writers. Each returns the number of bytes written.

/// Copies as much as there is room for.
size_t QuorlLayer_AddBuffer(QuorlDraft& packet, Bytes bytes);

/// Copies as much as there is room for, without a terminator.
size_t QuorlLayer_AddString(QuorlDraft& packet, std::string_view text);

/// Copies `count` bytes from the ring when there is room for all of them. With `peek` they stay in the ring.
size_t QuorlLayer_AddCircularBuffer(QuorlDraft& packet, CircularBuffer& ring, size_t count, bool peek);

/// Writes the whole number, big-endian, or nothing.
template <WireNumber T>
size_t QuorlLayer_Add(QuorlDraft& packet, std::type_identity_t<T> value)
{
    return packet.room.size() < sizeof(T) ? 0 : QuorlLayer_AddBuffer(packet, ToBigEndian(value));
}

inline constexpr auto& QuorlLayer_AddUInt8 = QuorlLayer_Add<uint8_t>;
inline constexpr auto& QuorlLayer_AddInt8 = QuorlLayer_Add<int8_t>;
inline constexpr auto& QuorlLayer_AddUInt16 = QuorlLayer_Add<uint16_t>;
inline constexpr auto& QuorlLayer_AddInt16 = QuorlLayer_Add<int16_t>;
inline constexpr auto& QuorlLayer_AddUInt32 = QuorlLayer_Add<uint32_t>;
inline constexpr auto& QuorlLayer_AddInt32 = QuorlLayer_Add<int32_t>;
inline constexpr auto& QuorlLayer_AddUInt64 = QuorlLayer_Add<uint64_t>;
inline constexpr auto& QuorlLayer_AddInt64 = QuorlLayer_Add<int64_t>;
