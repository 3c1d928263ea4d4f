#pragma once

#include "core/worker/StateMachineTask.h"
#include "network/relay/wLinkLayer.h"
#include "network/relay/wNetworkLayer.h"

struct OutsideServices;
struct TCPClient;

/// The controller's one connection to the relay service. It owns the whole stack and drives it from a priority task,
/// inside which every channel callback runs. It connects, registers and reconnects by itself.
struct QuorlClient : Watchable {
    enum class State : int8_t {
        New = -1,
        Reset,
        Connecting,
        Connected,
        Failing, ///< The link reports a fault, and has 5 s to recover.
        Closed,
    };

    bool initialized = false;
    TaskHandle task;
    State state = State::New;
    bool firstConnection = true;
    uint32_t deadline = 0; ///< Whole seconds of the steady clock.
    Owned<TCPClient> tcp;  ///< Of the global client.

    // The stack, from the bottom up.
    wPhysicalLayer physical;
    wLinkLayer link;
    QuorlLayer codec;
    wNetworkLayer registration;

    QuorlClient();
    ~QuorlClient();
};

/// Null until initialised, and after a failure.
extern Owned<QuorlClient> g_QuorlClient;

/// Makes `g_QuorlClient`, over TCP to port 80 of the relay host. Returns 0; 1 when it exists; -1 without a TCP client;
/// -2 without memory; -3 when `QuorlClient_Initialize` fails.
[[nodiscard]] int QuorlClient_InitializeGlobal(uint16_t vendorId, const OutsideServices& services);
void QuorlClient_DisposeGlobal();

/// A client that has no byte stream yet. Returns 0; -1 without a task; -2 when the link cannot be made.
[[nodiscard]] int QuorlClient_Initialize(QuorlClient& client, uint16_t vendorId, const OutsideServices& services);

/// Runs the client over `stream`, which must outlive it.
void QuorlClient_Setup(QuorlClient& client, const ClientInterface& stream);

/// Frees every network and channel, and disconnects. Not for use inside a channel's callback.
void QuorlClient_Dispose(QuorlClient& client);

/// The last step of `QuorlClient_Dispose`: the link and the physical layer.
void QuorlClient_Destroy(QuorlClient& client);

/// Joins a network, as `deviceId` or as `kAnyRelayDevice`. Null without a client, a free slot or memory.
[[nodiscard]] wNetworkSubLayer* QuorlClient_CreateNetwork(QuorlClient* client, std::string_view name, uint16_t deviceId,
                                                          std::string_view deviceUuid);

/// As `wNetworkSubLayer_MoveTo` and `wNetworkSubLayer_DisposeNetwork`.
int QuorlClient_MoveNetwork(wNetworkSubLayer& network, std::string_view name, uint16_t deviceId);
wNetworkSubLayer::State QuorlClient_DisposeNetwork(wNetworkSubLayer& network);
