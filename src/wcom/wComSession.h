#pragma once

#include "Libs/Encryption/JexAES.h"
#include "Libs/EventHooks.h"
#include "wcom/wComTransport.h"

enum class wComSession_Event : uint8_t {
    /// A peer asks for encryption; the data is the session spawned for it. A subscriber answers 1 to give that one
    /// this session's handlers, 0 when it has set its own, or negative to refuse. Without a subscriber it is refused.
    NewEncryptSpawn,
    EncryptUnSpawned,       ///< That peer has fallen silent; the data is its session, which is about to go.
    Encrypted,              ///< The data is the session that encrypts: the child, or this one.
    EncryptFailed,          ///< The handshake will be tried again.
    Uncrypted,              ///< The peer of the encrypted child has fallen silent; the data is the child.
    RemoteMissingPublicKey, ///< The peer cannot verify this device.
    RemoteValidated,
    Reconfigured,
    Disposed,
    Signed, ///< Never raised.
};

inline constexpr std::array<const char*, 10> wComSession_Event_PRI = {
    "NewEncryptSpawn",        "EncryptUnSpawned", "Encrypted",    "EncryptFailed", "Uncrypted",
    "RemoteMissingPublicKey", "RemoteValidated",  "Reconfigured", "Disposed",      "Signed"};

enum class wComSession_EncryptionState : uint8_t {
    None,
    NotEncrypted, ///< Wanted: a handshake is due. What is sent meanwhile goes in the clear.
    Requesting,
    Established, ///< Its traffic goes through its encrypted child.
    Encrypted,   ///< It encrypts by itself, and takes nothing in the clear: a child, or spawned for a peer.
    Error,       ///< Never entered.
};

inline constexpr std::array<const char*, 6> wComSession_EncryptionState_PRI = {
    "None", "NotEncrypted", "Requesting", "Established", "Encrypted", "Error"};

enum class wComSession_RemoteValidationState : uint8_t { None, Validating, Validated, Failed, Error };

inline constexpr std::array<const char*, 5> wComSession_RemoteValidationState_PRI = {"None", "Validating", "Validated",
                                                                                     "Failed", "Error"};

/// A subscriber is an `int Pump_OnEvent(Pump&, wComSession&, wComSession_Event, wComSession* data)`.
using wComSessionHooks = EventHooks<wComSession, wComSession_Event, wComSession*>;

/// A service's conversation on a device: it gets the messages whose two channels equal its own.
///
///     int Pump_OnJSON(Pump& pump, ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);
///
///     // At the start. `pump.session` is a `Weak<wComSession>`.
///     if (wComDevice_CreateSession(device, kPumpID, ComValue::String("Pump"), {}, {}, &pump.session) == 0)
///         pump.session->m_FuncOut.json = Bind<Pump_OnJSON>(pump);
///
///     // At the stop.
///     wComSession_Close(pump.session, &pump);
///
/// A `Request` is answered {"code": the handler's result, "data": data}, unless that is 0 without data. Any handler,
/// callback or subscriber may dispose the session; a request whose handler does so gets no answer.
struct wComSession : Watchable {
    Owned<wComSession> self; ///< A session on the heap owns itself, until it is disposed.
    bool open = false;       ///< From its initialisation to its disposal.

    Weak<wComDevice> device;
    Weak<wComTransport> transport; ///< Where its messages are, even when the device has gone.
    uuid id;
    ComValue channelA;
    ComValue channelB;
    ComValue remoteID; ///< Unless NONE, the only peer that it hears, and where its messages go.
    wComFuncOut m_FuncOut;
    wComSessionHooks hooks;

    MonotonicMs created = 0;
    MonotonicMs nextKeepAlive = 0;

    // As the one that asks for encryption, or is asked.
    wComSession_EncryptionState encryptionState = wComSession_EncryptionState::None;
    MonotonicMs nextHandshake = 0;
    JexAESKey pendingKey; ///< Offered in the handshake under way.
    Weak<wComSession> encryptedChild;
    LinkedList<wComSession> spawned; ///< One for each peer that asked. They go with this session.
    bool peerSigned = false;         ///< A peer has asked with a valid signature.

    // As the one that encrypts.
    JexAESKey activeKey;
    Weak<wComSession> parent;
    uuid peerKeyID;                ///< Of a spawned session: the key that signed the peer's request.
    MonotonicMs idleDeadline = 0;  ///< Moved on by each keep-alive of the peer; 0 for none.
    bool disposeRequested = false; ///< It has idled out: silent, and gone at its next turn.

    wComSession_RemoteValidationState validationState = wComSession_RemoteValidationState::None;
    std::array<uint8_t, 16> challenge{};
    Weak<ComMessage> challengeRequest; ///< The latest: the end of an earlier one decides nothing.

    ~wComSession();
};

/// For `wComDevice_CreateSession`, which also lists the session. Returns 0.
int wComSession_Initialize(wComSession& session, wComDevice& device, std::string_view id, const ComValue& channelA,
                           const ComValue& channelB, const ComValue& remoteID);

/// Returns 0; -1 without memory.
[[nodiscard]] int wComSession_InitializePtr(wComDevice& device, std::string_view id, const ComValue& channelA,
                                            const ComValue& channelB, const ComValue& remoteID, wComSession*& out);

/// Returns 0; 1 when it is the remote id already.
int wComSession_SetRemoteID(wComSession& session, const ComValue& remoteID);

/// Null keeps a channel. Returns 0 when nothing changes, else the subscribers' answer to `Reconfigured`.
int wComSession_Set(wComSession& session, const ComValue* channelA, const ComValue* channelB);

/// Creates a session on the same device, with this one's values for those that are empty or NONE. It is the caller's,
/// and has no handlers yet. Returns 0; -1 without memory; -2 without a device.
[[nodiscard]] int wComSession_Spawn(wComSession& session, std::string_view id, const ComValue& channelA,
                                    const ComValue& channelB, const ComValue& remoteID, Weak<wComSession>* out);
void wComSession_Unspawn(wComSession& session, wComSession& spawned);

/// No message on the session's transport calls `user` any more.
void wComSession_RemoveCallbacks(wComSession& session, const void* user);

/// Raises `Disposed`, ends its encrypted sessions, and frees it. Its encrypted requests end with `Removed`; its other
/// messages run their course, callbacks and all.
void wComSession_Dispose(wComSession& session);

/// All that a stopping service has to do: removes the message callbacks of `user`, and disposes the session.
/// Null is allowed.
void wComSession_Close(wComSession* session, const void* user);

// Messages. One that is created must be sent or destroyed. `size` is that of `ComMessage_Initialize`.

/// A `destination` of NONE stands for the remote id; without that either, it is a broadcast.
/// Returns 0; -1 when the device refuses; -2 without a device; -3 for a method of more than 128 characters.
[[nodiscard]] int wComSession_CreateMessage(wComSession& session, const ComValue& destination, ComMessage_Type type,
                                            std::string_view method, int size, ComMessage*& out);

/// Null stands for "{}". Returns 0; -1 when it cannot be printed; -2 when the message cannot be made; -3 when the text
/// does not fit.
[[nodiscard]] int wComSession_CreateJSONMessage(wComSession& session, const ComValue& destination, ComMessage_Type type,
                                                std::string_view method, const jansson_t* json, ComMessage*& out);

/// Returns as `wComTransport_CreateReponseMessage`; -4 without a device.
[[nodiscard]] int wComSession_CreateResponseMessage(wComSession& session, int size, const ComMessage& request,
                                                    ComMessage*& out);

/// Returns as `wComSession_CreateJSONMessage`.
[[nodiscard]] int wComSession_CreateReponseJSONMessage(wComSession& session, const jansson_t* json,
                                                       const ComMessage& request, ComMessage*& out);

/// Encrypts when the session does; `callback` then sees the response decrypted, and never one that came in the clear.
/// Returns 0; -1 without memory, or when the encrypted child fails; -2 without a device; -6 when encrypting fails; -7
/// when the device refuses. After a failure the caller destroys the message, and `callback` hears `Removed`.
[[nodiscard]] int wComSession_SendMessage(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries,
                                          ComMessageCallback callback = {});

/// `wComSession_SendMessage`, and `wComSession_DestroyMessage` when that fails.
int wComSession_SendOrDestroy(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries,
                              ComMessageCallback callback = {});

void wComSession_DestroyMessage(wComSession& session, ComMessage& message);

// Encryption and signatures

/// From now on the session keeps an encrypted child up, and sends through it. Set the handlers first: the child gets a
/// copy. Returns 0; 1 when encryption has been asked for before; -3 when the remote id is no uuid.
[[nodiscard]] int wComSession_Encrypt(wComSession& session);

/// Makes it `Encrypted`. Returns 0; -1 unless its state is `None`.
int wComSession_SetEncryptionKey(wComSession& session, std::span<const uint8_t, kAESKeySize> key);

/// Puts the key's id and a signature in front of the body, which must have room or be expandable. An encrypted body is
/// signed as such. The receiver learns of a valid signature from `crypto.verified` and `crypto.signer`.
/// Returns 0; -1 without a key; -2 when it cannot be unlocked; -3 when signing fails or the key has 2048 bits; -4
/// without room; -5 when sending fails.
[[nodiscard]] int wComSession_SendSignedMessage(wComSession& session, ComPrivateKey* key, ComMessage& message,
                                                uint64_t timeoutMs, int tries, ComMessageCallback callback = {});

/// Consumes the body of `message`. Returns 0 with a decrypted copy; 1 when it is not encrypted. For RSA: -1 without a
/// private key; -2 when that cannot be unlocked; -3 when decrypting fails. For AES: -4 unless the session is
/// `Encrypted`; -5 without an IV; -6 when decrypting fails.
[[nodiscard]] int wComSession_DecryptMessage(wComSession& session, ComMessage& message, Owned<ComMessage>& out);

/// Has the peer prove that it holds the private key of the remote id. A verdict stands until `force` asks anew.
/// Returns the state; `Error` when the challenge cannot be sent.
wComSession_RemoteValidationState wComSession_ValidateRemote(wComSession& session, bool force, uint64_t timeoutMs);

// The session's own message callbacks.
int wComSession_EncryptedMessageCallback(wComSession& session, ComMessage_Event event, ComMessage& request,
                                         ComMessage* response, MonotonicMs now);
int wComSession_Encrypt_Callback(wComSession& session, ComMessage_Event event, ComMessage& request,
                                 ComMessage* response, MonotonicMs now);
int wComSession_ValidateRemote_Callback(wComSession& session, ComMessage_Event event, ComMessage& request,
                                        ComMessage* response, MonotonicMs now);

// For the device

/// Returns the result of the `next` handler, and addresses its message.
int wComSession_NextMessage(wComSession& session, ComMessage& out, MonotonicMs now);

/// Returns 1 when handled; 0 when not taken; or what the `received` handler returns.
int wComSession_MessageReceived(wComSession& session, ComMessage& message, MonotonicMs now);

/// Sends the keep-alive "CF", ends encrypted sessions that have idled out, and starts a handshake that is due.
void wComSession_Work(wComSession& session, MonotonicMs now);
