#pragma once

// The wire form of a relay packet, big-endian:
//
//     version u8 | protocol << 4 | kind u8 | segment count u16 | extra u8 | id u16
//     version 2 only:  cipher u8 | authentication kind u8 | authentication block
//     network text | port u8 | source u16 | destination u16 | method text | payload length u16 | payload
//
// A text is its length as u8, its characters and a 0. The authentication block is empty, two values of 16 bytes, or
// a UUID and a text.

#include "network/relay/QuorlPacket.h"

struct wLinkLayer;

/// The codec between the link's messages and packets.
struct QuorlLayer {
    using PacketCallback = Callback<void(const QuorlPacket&)>;

    wLinkLayer* link = nullptr;
    PacketCallback onPacket;
    uint8_t version = 2; ///< Of the packets written.
    bool debug = false;
};

void QuorlLayer_Initialize(QuorlLayer& layer, wLinkLayer& link, QuorlLayer::PacketCallback onPacket);

/// Starts a packet with the fields of `header` and room for `payloadLength` bytes. That may be more than the length
/// field can tell, since a big packet is built whole and then segmented.
/// Returns 0; 1 without a free slot or memory; 2 when a text is longer than 255 characters.
[[nodiscard]] int QuorlLayer_CreatePacket(QuorlLayer& layer, QuorlDraft& packet, const QuorlPacket& header,
                                          size_t payloadLength);

/// As `QuorlLayer_CreatePacket`. An authentication that lacks one of its parts is left out.
[[nodiscard]] int QuorlLayer_CreateAuthenticatedPacket(QuorlLayer& layer, QuorlDraft& packet, const QuorlPacket& header,
                                                       size_t payloadLength, const QuorlAuthentication& authentication);

/// Hands the packet to the link, and leaves the draft empty.
void QuorlLayer_EnqueuePacket(QuorlLayer& layer, QuorlDraft& packet, wLinkStatusCallback onStatus = {});
void QuorlLayer_EnqueueMessage(QuorlLayer& layer, wLinkReservation message, wLinkStatusCallback onStatus = {});

/// Queues one of the client's own control packets, which all have kind 0, id 1 and the extra byte 1.
/// Returns whether there was a slot for it.
bool QuorlLayer_SendControl(QuorlLayer& layer, QuorlPacket header, Bytes payload = {});

/// Releases an unsent packet ahead of the draft's end.
void QuorlLayer_DisposePacket(QuorlDraft& packet);

/// The packet in `message`, viewing its bytes; nothing when it is malformed. Bytes behind the payload are ignored.
[[nodiscard]] std::optional<QuorlPacket> QuorlLayer_Parse(Bytes message);

/// Passes a well-formed packet up, and drops anything else.
void QuorlLayer_MessageReceived(QuorlLayer& layer, Bytes message);
