#pragma once

#include "Libs/EventHooks.h"
#include "network/relay/wNetworkChannel.h"

#include <string>

struct wNetworkLayer;

/// As a requested device id: let the relay choose.
inline constexpr uint16_t kAnyRelayDevice = 0xffff;

/// The client's membership in one named network of the relay. It joins again after every reconnection, and keeps its
/// ports listened. The registration layer owns it; everyone else holds a `Weak`.
struct wNetworkSubLayer : Watchable {
    enum class State : uint8_t {
        Unregistered,
        Registering,
        Registered,
        Unregistering,
        Disconnected,
        Removed, ///< Disposal is requested.
        Deleted, ///< To be freed.
        Moving,  ///< Leaving, to join under another name.
    };

    enum class Event : int32_t { Moved = 4 };

    struct Move {
        std::string name;
        uint16_t deviceId = kAnyRelayDevice;
    };

    static constexpr size_t kMaxNameLength = 64;

    uint16_t slot = 0;
    wNetworkLayer* layer = nullptr;
    std::string name;
    State state = State::Disconnected;
    uint32_t timer = 0;       ///< The second at which the state's next step is due.
    uint16_t information = 0; ///< From "VNW_INFO".
    uint16_t nextPacketId = 0;
    bool deviceIdRequested = false;
    uint16_t deviceId = kAnyRelayDevice;
    std::array<char, kUuidTextLength + 1> deviceUuid{};
    OwnedList<wNetworkChannel> channels; ///< In slot order.
    std::optional<Move> move;
    EventHooks<wNetworkSubLayer, Event, wNetworkSubLayer*> hooks;
    bool debug = false;
};

inline constexpr const char* wNetworkSubLayer_Status_STR[] = {
    "UNREGISTERED", "REGISTERING", "REGISTERED", "UNREGISTERING", "DISCONNECTED", "REMOVED", "DELETED", "MOVING",
};

/// The channel on `port`: a new one, or the existing one after a reset. Null without a network or without memory.
[[nodiscard]] wNetworkChannel* wNetworkSubLayer_Listen(wNetworkSubLayer* network, uint8_t port,
                                                       wNetworkChannel::ListeningCallback onListening = {},
                                                       wNetworkChannel::PacketCallback onPacket = {});

/// Null when the port is not open.
wNetworkChannel* wNetworkSubLayer_GetChannel(const wNetworkSubLayer& network, uint8_t port);

/// As `QuorlLayer_CreatePacket`, with this network's name and device id as the sender.
[[nodiscard]] int wNetworkSubLayer_CreatePacket(wNetworkSubLayer& network, QuorlDraft& packet, QuorlPacket header,
                                                size_t payloadLength);

/// The reply to `request`. Returns as `QuorlLayer_CreatePacket`; -1 when the request's kind has no reply.
[[nodiscard]] int wNetworkSubLayer_CreateResponse(wNetworkSubLayer& network, QuorlDraft& packet,
                                                  const QuorlPacket& request, size_t payloadLength);

/// Delivers the packet to the client's other networks, queues it for the relay, and leaves the draft empty.
/// Returns 0; 1, with nothing queued, while the network is not registered.
int wNetworkSubLayer_SendPacket(wNetworkSubLayer& network, QuorlDraft& packet, wLinkStatusCallback onStatus = {});

/// Queues "VNW_REQ"; unless forced, only from `Unregistered`.
void wNetworkSubLayer_Register(wNetworkSubLayer& network, bool force);

/// Queues "UNREGISTER" when there is a membership to end. Returns 0; 1 when it cannot be built.
int wNetworkSubLayer_UnRegister(wNetworkSubLayer& network);

/// Leaves the network and, once the relay confirms, joins `name` with the same channels. Returns 0.
int wNetworkSubLayer_MoveTo(wNetworkSubLayer& network, std::string_view name, uint16_t deviceId);

/// Leaves the network; the record is freed a little later. Returns the new state.
wNetworkSubLayer::State wNetworkSubLayer_DisposeNetwork(wNetworkSubLayer& network);

/// Sends "DISCOVER" to every device of the network.
void wNetworkSubLayer_Discover(wNetworkSubLayer& network);

// For the registration layer

/// The name is cut to 64 characters. Returns 0.
int wNetworkSubLayer_Initialize(wNetworkSubLayer& network, wNetworkLayer& layer, uint16_t slot, std::string_view name,
                                uint16_t deviceId, std::string_view deviceUuid);

/// Both may free the network.
void wNetworkSubLayer_Work(wNetworkSubLayer& network);
void wNetworkSubLayer_PacketReceived(wNetworkSubLayer& network, const QuorlPacket& packet);

/// The client is registered at the relay, or has lost it.
void wNetworkSubLayer_Connected(wNetworkSubLayer& network);
void wNetworkSubLayer_Disconnected(wNetworkSubLayer& network);

/// The relay has confirmed "VNW_REQ" or "UNREGISTER". The latter may free the network.
void wNetworkSubLayer_Registered(wNetworkSubLayer& network);
void wNetworkSubLayer_UnRegistered(wNetworkSubLayer& network);

void wNetworkSubLayer_Dispose(wNetworkSubLayer& network);
