#pragma once

// A service uses the relay through one port:
//
//     pump.channel = wNetworkSubLayer_Listen(network, kPumpPort);        // a Weak<wNetworkChannel>
//     if (pump.channel)
//         wNetworkChannel_SetUtilizer(*pump.channel, kPumpUuid, Bind<Pump_PacketReceived>(pump));
//
// It answers with `wNetworkChannel_Respond` and publishes with `wNetworkChannel_Notify`, or builds a `QuorlDraft` for
// anything else. Before it goes, it calls `wNetworkChannel_ClearUtilizer`.

#include "Libs/Encryption/Secret.h"
#include "Libs/LinkedList.h"
#include "network/relay/QuorlPacket.h"

struct wNetworkSegmentation;
struct wNetworkSubLayer;
struct wString;

/// What became of a sent packet.
enum class ChannelPacketStatus : uint8_t {
    Started = 0,
    Written = 1,   ///< Of a segmented transfer: every segment is acknowledged.
    Failed = 2,    ///< The link could not write it, or the channel is disposed.
    Confirmed = 3, ///< A `Confirmation` has come.
    Replied = 4,   ///< Any other reply has come.
    TimedOut = 5,
    Refused = 6,  ///< A segmented transfer was refused or broken off.
    Progress = 7, ///< A segment is acknowledged.
};

constexpr ChannelPacketStatus ChannelPacketStatus_OfReply(QuorlPacketKind kind)
{
    return kind == QuorlPacketKind::Confirmation ? ChannelPacketStatus::Confirmed : ChannelPacketStatus::Replied;
}

struct ChannelPacketReport {
    ChannelPacketStatus status = ChannelPacketStatus::Started;
    uint16_t packetId = 0;
    const QuorlPacket* reply = nullptr; ///< With `Confirmed` and `Replied`.
    float progress = 0;                 ///< Of a segmented transfer, in percent.
    uint8_t reason = 0;                 ///< Why a segmented transfer failed: a `TransferReason`.
};

/// Follows one sent packet. The result matters for the replies to a broadcast request: true for "enough", false to
/// wait for more until the time-out.
using ChannelPacketCallback = Callback<bool(wNetworkSubLayer&, const ChannelPacketReport&)>;

/// One port of a virtual network, which owns it; everyone else holds a `Weak`.
struct wNetworkChannel : Watchable {
    enum class State : uint8_t { ToListen, ListenSent, Listening, UnlistenSent, Disconnected, UnlistenWanted };

    using ListeningCallback = Callback<void(wNetworkChannel&, bool firstTime)>;
    using PacketCallback = Callback<void(wNetworkChannel&, const QuorlPacket&)>;

    /// A sent packet that has a status callback, until it is written or, for a request, answered.
    struct Pending : Watchable {
        wNetworkChannel* channel = nullptr;
        QuorlPacketKind kind = QuorlPacketKind::Message;
        uint16_t packetId = 0;
        ChannelPacketCallback onStatus;
        uint64_t deadline = 0;      ///< The last second in which it waits.
        Weak<wLinkMessage> message; ///< While it is queued.

        ~Pending();
    };

    uint8_t slot = 0;
    uint8_t port = 0;
    State state = State::ToListen;
    bool firstTime = true; ///< The relay has not confirmed the port yet.
    bool leaving = false;  ///< Keeps the wish to unlisten across a reconnection.
    wNetworkSubLayer* network = nullptr;
    Owned<wNetworkSegmentation> segmentation;
    OwnedList<Pending> pending;
    std::array<char, kUuidTextLength> utilizer{}; ///< Told to peers that ask; zeros until set.
    QuorlCipher cipher = QuorlCipher::Plain;
    Secret<16> key;
    ListeningCallback onListening;
    PacketCallback onPacket;

    wNetworkChannel();
    ~wNetworkChannel();
};

// The service behind the port

/// Names the service, and replaces the packet callback.
void wNetworkChannel_SetUtilizer(wNetworkChannel& channel, std::string_view uuidText,
                                 wNetworkChannel::PacketCallback onPacket);

/// Drops every callback, those of packets under way too. The port stays open. Allowed inside a callback.
void wNetworkChannel_ClearUtilizer(wNetworkChannel& channel);

/// Gives the port up. The channel is freed when the relay confirms; until then its callbacks may still run.
void wNetworkChannel_Unlisten(wNetworkChannel& channel);

/// With `Aes128`, payloads are encrypted from now on, under the MD5 of `secret`.
/// Returns 0; 1 without a secret; -2 for an unknown cipher.
[[nodiscard]] int wNetworkChannel_SetupEncryption(wNetworkChannel& channel, QuorlCipher cipher, Bytes secret);

// Building. Each returns 0; 1 without a free link slot or memory; 2 when the method is longer than 255 characters.

/// A packet under the network's next id. A `destination` of 0 stands for none.
[[nodiscard]] int wNetworkChannel_CreatePacket(wNetworkChannel& channel, QuorlDraft& packet, QuorlPacketKind kind,
                                               uint8_t extra, uint16_t destination, std::string_view method,
                                               size_t payloadLength);

[[nodiscard]] int wNetworkChannel_CreatePacketID(wNetworkChannel& channel, QuorlDraft& packet, uint16_t id,
                                                 QuorlPacketKind kind, uint8_t extra, uint16_t destination,
                                                 std::string_view method, size_t payloadLength);

[[nodiscard]] int wNetworkChannel_CreateSegmentPacket(wNetworkChannel& channel, QuorlDraft& packet, uint16_t id,
                                                      QuorlPacketKind kind, uint16_t segmentCount, uint8_t extra,
                                                      uint16_t destination, std::string_view method,
                                                      size_t payloadLength);

/// The reply to `request`. Also returns -1 when its kind has none.
[[nodiscard]] int wNetworkChannel_CreateResponse(wNetworkChannel& channel, QuorlDraft& packet,
                                                 const QuorlPacket& request, size_t payloadLength);

/// A packet whose payload is the text and a NUL. Returns 0; -1 when it cannot be built.
[[nodiscard]] int wNetworkChannel_CreateJSONPacket(wNetworkChannel& channel, QuorlDraft& packet, QuorlPacketKind kind,
                                                   uint8_t extra, uint16_t destination, std::string_view method,
                                                   const wString& json);

/// Builds `saved` again, with its id and its payload. Returns 0; -1 when it cannot be built.
[[nodiscard]] int wNetworkChannel_ParkPacket(wNetworkChannel& channel, const QuorlPacket& saved, QuorlDraft& packet);

/// Releases an unsent packet ahead of the draft's end.
void wNetworkChannel_CancelPacket(QuorlDraft& packet);

// Sending

/// Sends the packet, in segments when it is big, and leaves the draft empty whatever the result. `onStatus` follows
/// it for `timeoutSeconds`; a reply from another network of this client reaches it before this returns.
/// Returns 0; 1 while the network is not registered; -1 without memory or for an empty draft; on an encrypted channel
/// also -2 when the cipher fails and -3 when more was written than requested. A big packet returns as
/// `wNetworkSegmentation_SendPacket`.
int wNetworkChannel_SendPacket(wNetworkChannel& channel, QuorlDraft& packet, ChannelPacketCallback onStatus = {},
                               uint32_t timeoutSeconds = 0);

/// Builds and sends the reply to `request`. Returns whether it is on its way.
bool wNetworkChannel_Respond(wNetworkChannel& channel, const QuorlPacket& request, std::string_view payload);

/// Builds and sends a notification to every device of the network. Returns whether it is on its way.
bool wNetworkChannel_Notify(wNetworkChannel& channel, std::string_view method, std::string_view payload);

// For the virtual network

/// Returns 0; -1 without memory.
[[nodiscard]] int wNetworkChannel_Initiate(wNetworkSubLayer& network, uint8_t slot, uint8_t port,
                                           wNetworkChannel::ListeningCallback onListening,
                                           wNetworkChannel::PacketCallback onPacket, Owned<wNetworkChannel>& out);

/// Starts over as a plain channel with new callbacks; the old ones are never called again.
void wNetworkChannel_Reset(wNetworkChannel& channel, wNetworkChannel::ListeningCallback onListening,
                           wNetworkChannel::PacketCallback onPacket);

/// Forgets the pending packets, without a call to their callbacks.
void wNetworkChannel_ClearPacketBuffer(wNetworkChannel& channel);

/// These queue "LISTEN" or "UNLISTEN" when the state calls for it. They return 0; 1 when it cannot be built.
[[nodiscard]] int wNetworkChannel_Register(wNetworkChannel& channel);
[[nodiscard]] int wNetworkChannel_UnRegister(wNetworkChannel& channel);

/// The relay has confirmed "LISTEN".
void wNetworkChannel_Registered(wNetworkChannel& channel);

/// The relay has confirmed "UNLISTEN". Returns whether the channel had asked for it; if not, it listens again.
[[nodiscard]] bool wNetworkChannel_Unregistered(wNetworkChannel& channel);

void wNetworkChannel_Work(wNetworkChannel& channel);
void wNetworkChannel_PacketReceived(wNetworkChannel& channel, const QuorlPacket& received);

/// Tells every pending packet that it has failed, and frees the channel.
void wNetworkChannel_Dispose(Owned<wNetworkChannel> channel);
