#pragma once

#include "Libs/MD5.h"
#include "core/worker/StateMachineTask.h"
#include "network/cloud/CloudClientNetwork.h"

struct TCPClient;
struct wBusInterface;
struct wComLink;
struct wComNetwork;

inline constexpr uint16_t kCloudPort = 8080;

/// The controller's one connection to the cloud, joined to the main bus as the interface "Cloud". It reconnects by
/// itself. Every minute it sends a heartbeat with the digest of the central data, and the data when the cloud asks.
struct CloudClient : Watchable {
    bool initialized = false;

    // The stack, from the bottom up.
    Owned<TCPClient> tcp;
    Owned<wComLink> link;
    Owned<wComNetwork> headerLayer;
    Weak<wBusInterface> interface; ///< Owned by the main bus.

    ComValue deviceID;
    OwnedList<CloudClientNetwork> networks; ///< `g_CloudNetwork` is not among them.
    TaskHandle task;
    MonotonicMs nextNetworkWork = 0;

    Json centralData; ///< Whoever stores it calls `CloudClient_CentralData_Updated`.
    MD5Digest centralDigest{};
    Weak<CloudClientNetwork> centralNetwork;
    Weak<CloudClientSession> centralSession;
    MonotonicMs nextHeartbeat = 0; ///< 0 until the first is planned.
    bool uploadWanted = false;

    CloudClient();
    ~CloudClient();
};

extern Owned<CloudClient> g_CloudClient;

/// Needs the message router. Returns 0; 1 when the client exists; -1, logged, when it cannot be made.
[[nodiscard]] int CloudClient_InitializeGlobal(std::string_view host, uint16_t port, const ComValue& deviceID);
void CloudClient_DisposeGlobal();

/// Returns 0; -1 without the TCP client; -2 without the link; -3 without the header layer; -4 without the router or its
/// interface; -5 without a task.
[[nodiscard]] int CloudClient_Initialize(CloudClient& client, std::string_view host, uint16_t port,
                                         const ComValue& deviceID);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int CloudClient_InitializePtr(std::string_view host, uint16_t port, const ComValue& deviceID,
                                            Owned<CloudClient>& out);

void CloudClient_Work(CloudClient& client, MonotonicMs now);

/// Takes the digest of `centralData` anew. Returns 0; -1 when that cannot be printed.
int CloudClient_CentralData_Updated(CloudClient& client);

/// Notes whether the cloud wants the central data. Returns 0.
int OrvaCentralHeartbeat_Callback(CloudClient& client, ComMessage_Event event, ComMessage& request, ComMessage* reply,
                                  MonotonicMs now);

// Below, a null `client` stands for `g_CloudClient`.

/// The network is the client's, until it is removed. Returns 0; -1 without a client; -2, logged, when it cannot be
/// made.
[[nodiscard]] int CloudClient_NewNetwork(CloudClient* client, const ComValue& networkID, Weak<CloudClientNetwork>& out);

/// Frees the network with its sessions. The pointer may be empty, and is afterwards.
void CloudClient_RemoveNetwork(CloudClient* client, Weak<CloudClientNetwork>& network);

/// Returns 0; 1 when there is none; -1 without a client.
[[nodiscard]] int CloudClient_GetNetwork(CloudClient* client, const ComValue& networkID, CloudClientNetwork** out);

/// Records the network on the interface "Cloud".
void CloudClient_SetNetworkID(CloudClient* client, const ComValue& networkID);

/// Also disposes the message router.
void CloudClient_Dispose(CloudClient* client);
void CloudClient_DisposePtr(Owned<CloudClient>& client);
