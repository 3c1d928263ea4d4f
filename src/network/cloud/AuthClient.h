#pragma once

#include "network/SimpleHTTPClient.h"
#include "network/cloud/AuthClientKey.h"
#include "network/cloud/CloudClientNetwork.h"

/// The controller's line to the auth service, over an encrypted session. It deposits the controller's own key pair,
/// fetches the public keys of peers for the message stack, and carries notifications to users.
///
/// All of that rests on the service's own public key, which is downloaded once, over verified HTTPS only.
struct Auth_Client {
    /// Any peer can name a key. Of the records that still wait for theirs, the oldest gives way beyond this many.
    static constexpr int kMaxAwaitedKeys = 32;

    bool disposing = false;
    Weak<CloudClientNetwork> network; ///< Owned by the cloud client.
    Weak<CloudClientSession> session; ///< Owned by the network.
    Weak<wComSessionHooks::Hook> hook;
    Weak<wComSession> encryptedSession; ///< Null while there is none; keys travel only on this one.
    OwnedList<Auth_ClientKey> keys;
    TaskHandle task;
    MonotonicMs nextStep = 0;
    ComValue networkID;
    ComValue serviceID;
    bool started = false; ///< Its task has run.
    SimpleHTTPClientHandle serviceKeyDownload;

    ~Auth_Client();
};

extern Owned<Auth_Client> g_AuthClient;

/// Needs the worker; the cloud client may come later. Fills the message stack's hook for the keys of peers.
/// Returns 0, also when the client exists; -1 without memory; -2, logged, when the initialisation fails.
[[nodiscard]] int Auth_Client_InitializeGlobal();
void Auth_Client_DisposeGlobal();

/// Returns 0; -1 when the key folder or the task cannot be made.
[[nodiscard]] int Auth_Client_Initialize(Auth_Client& client);

/// Returns 0; -1 without memory; -2, logged, when the initialisation fails.
[[nodiscard]] int Auth_Client_InitializePtr(Owned<Auth_Client>& out);

void Auth_Client_Dispose(Auth_Client& client);
void Auth_Client_DisposePtr(Owned<Auth_Client>& client);

// Keys. These work on `g_AuthClient`, and make it when needed. A record that they give is used at once and not kept.

/// Keeps the keys of a device in step with the service from now on. A record that is there already reads its files
/// again and keeps its owner. Returns 0; -1 without a client; -2, logged, when the record cannot be made.
[[nodiscard]] int Auth_Client_AddKey(std::string_view deviceID, Auth_KeyOwner owner, Auth_ClientKey** out = nullptr);

/// Returns 0; 1 when there is none.
[[nodiscard]] int Auth_Client_GetKey(std::string_view deviceID, Auth_ClientKey** out);

/// Forgets the record, and deletes its files.
void Auth_Client_RemoveKey(std::string_view deviceID);

// Messages to users. Each is sent once, at once, and so in the clear until the session is encrypted. They return 0; -1
// without a client or its network; -2 without a session; -3 when the message cannot be made; -4 when it cannot be sent.

[[nodiscard]] int Auth_Client_SendNotification(Auth_Client* client, UuidBytes recipient, std::string_view title,
                                               std::string_view text);
[[nodiscard]] int Auth_Client_SendMail(Auth_Client* client, std::string_view first, std::string_view second,
                                       std::string_view third);

// The client's own callbacks

void Auth_Client_Work(Auth_Client& client, MonotonicMs now);
int Auth_Client_SessionEvent(Auth_Client& client, wComSession& session, wComSession_Event event, wComSession* data);
