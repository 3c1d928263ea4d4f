#pragma once

#include "wcom/wComSession.h"

struct CloudClient;
struct CloudClientNetwork;

/// A session that its cloud network owns. Everyone else holds a `Weak`.
struct CloudClientSession : Watchable {
    bool initialized = false;
    CloudClientNetwork* network = nullptr;
    Weak<wComSession> session;

    ~CloudClientSession();
};

/// The controller's address in one network of the cloud: a device on the main bus, with the sessions opened on it.
struct CloudClientNetwork : Watchable {
    bool initialized = false;
    Weak<CloudClient> client;
    ComValue networkID;
    Weak<wComDevice> device; ///< Owned by the transport of the main bus.
    OwnedList<CloudClientSession> sessions;

    ~CloudClientNetwork();
};

/// The network that the controller belongs to, where tools find its services.
extern Owned<CloudClientNetwork> g_CloudNetwork;

/// Returns 0; 1 when it exists; -1 without the cloud client; -2 when it cannot be made.
[[nodiscard]] int CloudClientNetwork_InitializeGlobal(const ComValue& networkID);
void CloudClientNetwork_DisposeGlobal();

/// The device of `g_CloudNetwork`, on which a service creates its session. Null when there is none.
wComDevice* CloudClientNetwork_GlobalDevice();

/// Returns 0; -1 when the transport refuses the device.
[[nodiscard]] int CloudClientNetwork_Initialize(CloudClientNetwork& network, CloudClient& client,
                                                const ComValue& networkID);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int CloudClientNetwork_InitializePtr(CloudClient& client, const ComValue& networkID,
                                                   Owned<CloudClientNetwork>& out);

/// `channelB` and `remoteID` may be NONE, written `{}`. Returns 0; -1, logged.
[[nodiscard]] int CloudClientNetwork_OpenSession(CloudClientNetwork& network, const ComValue& channelA,
                                                 const ComValue& channelB, const ComValue& remoteID,
                                                 Weak<CloudClientSession>& out);

/// Frees the session. Messages that it has sent run their course: first call `wComSession_RemoveCallbacks`.
void CloudClientNetwork_CloseSession(CloudClientNetwork& network, CloudClientSession& session);

/// Finds the first session with that channel A, or for null the first of all. Returns 0; 1 when there is none.
[[nodiscard]] int CloudClientNetwork_GetSession(const CloudClientNetwork& network, const ComValue* channelA,
                                                CloudClientSession** out);

/// Hands the session over to the caller, still open.
Owned<CloudClientSession> CloudClientNetwork_RemoveSession(CloudClientNetwork& network, CloudClientSession& session);

void CloudClientNetwork_SetID(CloudClientNetwork& network, const ComValue& networkID);
void CloudClientNetwork_Work(CloudClientNetwork& network);

/// Frees its sessions and removes its device.
void CloudClientNetwork_Dispose(CloudClientNetwork& network);
void CloudClientNetwork_DisposePtr(Owned<CloudClientNetwork>& network);

// Sessions

/// Returns 0; -1 when the device refuses.
[[nodiscard]] int CloudClientSession_Initialize(CloudClientSession& session, CloudClientNetwork& network,
                                                const ComValue& channelA, const ComValue& channelB,
                                                const ComValue& remoteID);

/// Returns 0; -1 without memory; -2, logged, when the initialisation fails.
[[nodiscard]] int CloudClientSession_InitializePtr(CloudClientNetwork& network, const ComValue& channelA,
                                                   const ComValue& channelB, const ComValue& remoteID,
                                                   Owned<CloudClientSession>& out);

/// A message to the session's remote device. `size` may be `kComBodyExpandable`. Returns 0; -1, logged.
[[nodiscard]] int CloudClientSession_CreateMessage(CloudClientSession& session, ComMessage_Type type,
                                                   std::string_view method, int size, ComMessage*& out);

/// Returns 0; -1, logged, and the caller then destroys the message.
[[nodiscard]] int CloudClientSession_SendMessage(CloudClientSession& session, ComMessage& message, uint64_t timeoutMs,
                                                 int tries, ComMessageCallback callback = {});

/// Makes `handler` the session's only handler.
void CloudClientSession_OnMessage(CloudClientSession& session, decltype(wComFuncOut::json) handler);

/// Returns 0: the device works the wrapped session.
int CloudClientSession_Work(CloudClientSession& session);

void CloudClientSession_Dispose(CloudClientSession& session);
void CloudClientSession_DisposePtr(Owned<CloudClientSession>& session);
