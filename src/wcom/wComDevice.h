#pragma once

#include "Libs/LinkedList.h"
#include "wcom/ComPrivateKey.h"
#include "wcom/wComFunc.h"
#include "wcom/wComSegmentReceiver.h"
#include "wcom/wComSegmentSender.h"

struct wComSession;
struct wComTransport;

/// What the stack asks of the layers above it. Whoever fills a hook empties it before it goes.
struct wComHooks {
    struct Label {
        std::string_view name;
        std::string_view area;
    };

    /// For the answer to "Discover". The texts are copied at once. Both are empty without the hook.
    Callback<Label()> label;

    /// A peer's key record, which is empty until the key has been fetched; null when there is none. It is used at once
    /// and not kept. `id` may be any that a peer chooses to name.
    Callback<const ComPublicKey*(const uuid& id)> publicKey;
};

inline wComHooks g_wComHooks;

/// One address on a transport. It stamps its identity on what it sends, cuts what is too big into segments, answers
/// "Discover", "Discover_old" and "Sign" by itself, and gives the rest to the sessions whose channels match.
struct wComDevice : Watchable {
    Weak<wComTransport> transport;
    ComValue deviceID;
    ComValue networkID;
    wComFuncOut m_FuncOut; ///< The owner, who gets what no session takes.
    bool open = false;     ///< From its initialisation to its cleanup.
    bool disposed = false; ///< Silent, and waiting for its transport to free it.

    LinkedList<wComSession> sessions; ///< They belong to those who created them.
    Weak<wComSession> cursor;         ///< The next to be asked for a message; null when it is the owner's turn.
    MonotonicMs nextSessionWork = 0;

    OwnedList<wComSegmentReceiver> receivers;
    OwnedList<wComSegmentSender> senders;

    // Null when the device has no such key; never an empty record.
    Owned<ComPrivateKey> privateKey;
    Owned<ComPublicKey> publicKey;

    ~wComDevice();
};

/// A `deviceID` of NONE stands for a random uuid. The key files of a uuid are loaded when they exist. Returns 0.
///
/// A device that is made this way, not by `wComTransport_CreateDevice`, is not on the transport's list: it sends, and
/// gets the replies, but is neither offered new messages nor worked.
int wComDevice_Initialize(wComDevice& device, wComTransport& transport, const ComValue& deviceID = {},
                          const ComValue& networkID = {});

/// Returns 0; -1 without memory.
[[nodiscard]] int wComDevice_InitializePtr(wComTransport& transport, const ComValue& deviceID,
                                           const ComValue& networkID, Owned<wComDevice>& out);

/// An empty record counts as no key.
void wComDevice_SetKey(wComDevice& device, Owned<ComPrivateKey> privateKey, Owned<ComPublicKey> publicKey);

/// Every session then announces itself anew.
void wComDevice_SetNetworkID(wComDevice& device, const ComValue& networkID);

/// Marks it for its transport, which cleans it up and frees it.
void wComDevice_Dispose(wComDevice& device);

/// Ends its transfers, drops its keys, and leaves its sessions without a device.
void wComDevice_Cleanup(wComDevice& device);
void wComDevice_DisposePtr(Owned<wComDevice>& device);

// Messages

/// Returns 0; -1 when the transport refuses; -2 without a transport.
[[nodiscard]] int wComDevice_CreateMessage(wComDevice& device, ComMessage_Type type, int size, ComMessage*& out);

/// Returns as `wComTransport_CreateReponseMessage`; -2 without a transport.
[[nodiscard]] int wComDevice_CreateResponseMessage(wComDevice& device, int size, const ComMessage& request,
                                                   ComMessage*& out);

/// Sends it whole, or in segments; a `Message` in segments goes as `Confirmed`.
/// Returns 0; 1 when it has been submitted before; -2 without a transport; -3 when the transport refuses. For a body
/// that needs segments: 2 when the device has no id; 3 for a broadcast; -1 without memory.
[[nodiscard]] int wComDevice_SendMessage(wComDevice& device, ComMessage& message, uint64_t timeoutMs, int tries);

/// Sends one of the stack's own replies, once, and destroys it when that fails. Returns as `wComDevice_SendMessage`.
int wComDevice_SendReply(wComDevice& device, ComMessage& reply);

void wComDevice_DestroyMessage(wComDevice& device, ComMessage& message);

/// No message on the device's transport calls `user` any more.
void wComDevice_RemoveCallbacks(wComDevice& device, const void* user);

// Sessions. A channel or a remote id may be NONE, written `{}`.

/// `id` is the text of the uuid under which "Discover" lists the session, or empty. The session lives until its
/// creator disposes it, even when the device goes first. Returns 0; -1 or -2 without memory.
[[nodiscard]] int wComDevice_CreateSession(wComDevice& device, std::string_view id, const ComValue& channelA,
                                           const ComValue& channelB, const ComValue& remoteID, Weak<wComSession>* out);

/// An empty `id` matches any. Returns 0; 1 when there is none.
[[nodiscard]] int wComDevice_GetSession(const wComDevice& device, std::string_view id, const ComValue& channelA,
                                        const ComValue& channelB, const ComValue& remoteID, wComSession*& out);

/// Takes it off the list, and nothing more.
void wComDevice_RemoveSession(wComDevice& device, wComSession& session);

/// Takes it off the list and disposes it.
void wComDevice_DestroySession(wComDevice& device, wComSession& session);

// For the transport

/// Returns 1 when `out` holds a message from the owner or from a session, else 0.
int wComDevice_NextMessage(wComDevice& device, ComMessage& out, MonotonicMs now);

/// Returns 1 when handled; 0 when not taken; negative on an error.
int wComDevice_MessageReceived(wComDevice& device, ComMessage& message, MonotonicMs now);

void wComDevice_Work(wComDevice& device, MonotonicMs now);

// Segmented transfers

/// With too many transfers under way it ends the oldest. Returns 0; -1 unless `first` is a Request; -1 or -2 without
/// memory.
[[nodiscard]] int wComDevice_CreateReceiverSegment(wComDevice& device, const ComMessage& first,
                                                   wComSegmentReceiver** out);

/// Finds the receiver for the operation's segment id and source. Returns 0; 1 when there is none.
[[nodiscard]] int wComDevice_GetReceiverSegment(const wComDevice& device, const ComMessage& operation,
                                                wComSegmentReceiver** out);

/// A `segmentID` of NONE stands for the transport's next. Returns 0; -2 without a transport; -1 or -2 without memory.
[[nodiscard]] int wComDevice_CreateSenderSegment(wComDevice& device, ComValue segmentID, ComMessage& message,
                                                 wComSegmentSender** out);

/// Returns 0; 1 when there is none.
[[nodiscard]] int wComDevice_GetSenderSegment(const wComDevice& device, const ComValue& segmentID,
                                              wComSegmentSender** out);
