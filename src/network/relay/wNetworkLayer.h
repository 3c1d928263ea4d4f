#pragma once

#include "Libs/Clock.h"
#include "network/relay/QuorlLayer.h"
#include "network/relay/wNetworkSubLayer.h"

/// Registers the client at the relay, and distributes packets to its virtual networks.
///
///     client: "RV_REQ" vendor id  ->  relay: "RV_RESP" challenge  ->  "CHA_REQ" the same challenge  ->  "CHA_RESP" 1
struct wNetworkLayer {
    enum class State : uint8_t { Disconnected = 1, Connected, Registered };

    static constexpr int kMaxNetworks = 4096;

    uint16_t vendorId = 0;
    QuorlLayer* codec = nullptr;
    State state = State::Connected;
    MonotonicMs nextRequestAt = 0;
    Callback<void(wNetworkLayer&)> onRegistered;
    Callback<void(wNetworkLayer&)> onDisconnected;
    OwnedList<wNetworkSubLayer> networks; ///< In slot order.

    // What the relay tells unasked.
    uint32_t publicAddress = 0;
    uint32_t relayTimeBase = 0;         ///< In seconds, as it was told.
    uint32_t relayTime = 0;             ///< In seconds, kept running.
    MonotonicMs relayTimeArrivedAt = 0; ///< 0 until it is told.
};

void wNetworkLayer_Initialize(wNetworkLayer& layer, QuorlLayer& codec, uint16_t vendorId);

/// Frees every network with its channels.
void wNetworkLayer_Dispose(wNetworkLayer& layer);

void wNetworkLayer_Work(wNetworkLayer& layer, MonotonicMs now);

/// A new network in the first free slot; null when there is none, or no memory.
[[nodiscard]] wNetworkSubLayer* wNetworkLayer_CreateNetwork(wNetworkLayer& layer, std::string_view name,
                                                            uint16_t deviceId, std::string_view deviceUuid);

/// Frees the network at once, without a word to the relay.
void wNetworkLayer_DisposeNetwork(wNetworkSubLayer& network);

/// Takes a packet from the relay.
void wNetworkLayer_PacketReceived(wNetworkLayer& layer, const QuorlPacket& packet);

/// Offers a packet from one of this client's networks to the others, which so reach each other without the relay.
void wNetworkLayer_SendPacket(wNetworkLayer& layer, const QuorlPacket& packet);

// The link has opened, opened again, or is lost; the relay has accepted the client.
void wNetworkLayer_Connected(wNetworkLayer& layer);
void wNetworkLayer_ReConnected(wNetworkLayer& layer);
void wNetworkLayer_Disconnected(wNetworkLayer& layer);
void wNetworkLayer_Registered(wNetworkLayer& layer);

/// Queues "RV_REQ".
void wNetworkLayer_RegisterVendor(wNetworkLayer& layer);

/// Queues the "CHA_REQ" that answers `challenge`.
void wNetworkLayer_RegisterChallange(wNetworkLayer& layer, const QuorlPacket& challenge);
