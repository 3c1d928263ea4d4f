#pragma once

#include "wcom/ComMessage.h"
#include "wcom/ComPrivateKey.h"

struct Auth_Client;

enum class Auth_KeyOwner : uint8_t {
    Own = 0,  ///< This device's pair, which the service gets when it has none.
    Peer = 1, ///< Only ever fetched.
};

/// The keys of one device. Every 10 s it shows the service what it holds, and takes what the service sends instead.
struct Auth_ClientKey {
    enum class State : uint8_t { Idle, GetKeyPending, SetKeyPending };

    Auth_Client* client = nullptr; ///< Its owner.
    uuid id;
    Owned<ComPrivateKey> privateKey; ///< Both are empty records while there is no such key.
    Owned<ComPublicKey> publicKey;
    Auth_KeyOwner owner = Auth_KeyOwner::Peer;
    State state = State::Idle;
    uint64_t intervalMs = 10'000;
    MonotonicMs lastRequest = 0; ///< 0 before the first.

    ~Auth_ClientKey();
};

/// Loads the key files that exist. Returns 0; -1 when `id` is no uuid, or without the private record; -2 without the
/// public one.
[[nodiscard]] int Auth_ClientKey_Initialize(Auth_ClientKey& key, Auth_Client& client, std::string_view id,
                                            Auth_KeyOwner owner);

/// Returns as `Auth_ClientKey_Initialize`; -1 without memory.
[[nodiscard]] int Auth_ClientKey_InitializePtr(Auth_Client& client, std::string_view id, Auth_KeyOwner owner,
                                               Owned<Auth_ClientKey>& out);

/// Sends "GetKey" when it is due and the session is encrypted.
void Auth_ClientKey_Work(Auth_ClientKey& key, MonotonicMs now);

/// Deletes both files. Returns 0; -1 when the public one was not removed; -2 when the private one was not.
int Auth_ClientKey_Delete(const Auth_ClientKey& key);

void Auth_ClientKey_Dispose(Auth_ClientKey& key);
void Auth_ClientKey_DisposePtr(Owned<Auth_ClientKey>& key);

// The callbacks of its two requests

/// Stores the keys of a reply only when it came encrypted, and every key in it is whole and is that of this device.
int Auth_ClientKet_GetKey_Callback(Auth_ClientKey& key, ComMessage_Event event, ComMessage& request, ComMessage* reply,
                                   MonotonicMs now);
int Auth_ClientKet_SetKey_Callback(Auth_ClientKey& key, ComMessage_Event event, ComMessage& request, ComMessage* reply,
                                   MonotonicMs now);
