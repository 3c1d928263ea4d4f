/*
 * Sets a session up, gives it its periodic turns and tears it down. A session made by
 * `wComSession_InitializePtr` owns itself through `self`, and `wComSession_Dispose` lets go of
 * that ownership. A turn of `wComSession_Work` either disposes the session, sends a keep-alive, or
 * looks after its encrypted sessions. Encrypted sessions that fall silent are marked with
 * `disposeRequested`, detached and reported; the disposal waits for their own next turn. A changed
 * channel or remote id zeroes `nextKeepAlive`, which makes the next turn announce it.
 */
#include "wcom/wComSession.h"

#include "Libs/Log.h"
#include "wcom/wComRecords.h"
#include "wcom/wComSessionSecurity.h"

namespace {

using Encryption = wComSession_EncryptionState;
using Event = wComSession_Event;

constexpr uint64_t kYouthMs = 10'000; ///< So long a new session announces itself often.
constexpr uint64_t kYoungKeepAliveMs = 1000;
constexpr uint64_t kEncryptedKeepAliveMs = 2000;
constexpr uint64_t kKeepAliveMs = 10'000;
constexpr uint64_t kKeepAliveRetryMs = 100;
constexpr uint64_t kKeepAliveTimeoutMs = 1000;
constexpr uint64_t kRehandshakeMs = 1000;

// Returns a reference to one of its arguments, so the result must not outlive them.
const ComValue& GivenOr(const ComValue& given, const ComValue& fallback)
{
    return given.IsNone() ? fallback : given;
}

/// Returns whether that changed it.
bool Update(ComValue& value, const ComValue* wanted)
{
    if (!wanted || value == *wanted)
        return false;
    value = *wanted;
    return true;
}

// A session created at 5000 gets 1000 ms until 14,999. From 15,000 on it gets 2000 ms if it
// encrypts by itself, otherwise 10,000 ms, which includes an `Established` one.
uint64_t KeepAliveInterval(const wComSession& session, MonotonicMs now)
{
    if (now < session.created + kYouthMs)
        return kYoungKeepAliveMs;
    return session.encryptionState == Encryption::Encrypted ? kEncryptedKeepAliveMs : kKeepAliveMs;
}

void SendKeepAlive(wComSession& session, MonotonicMs now)
{
    // Set before anything can fail: a message that cannot be created is tried again after 100 ms
    // instead of taking up every turn. Once it is created, the full interval applies, even if
    // sending fails.
    session.nextKeepAlive = now + kKeepAliveRetryMs;
    ComMessage* message = nullptr;
    if (wComSession_CreateMessage(session, {}, ComMessage_Type::Notification, "CF", kComBodyExpandable, message) != 0)
        return;
    wComSession_SendOrDestroy(session, *message, kKeepAliveTimeoutMs, 1);
    session.nextKeepAlive = now + KeepAliveInterval(session, now);
}

// The deadline itself already counts as idle; a deadline of 0 never expires.
bool HasIdledOut(const wComSession& session, MonotonicMs now)
{
    return session.idleDeadline != 0 && now >= session.idleDeadline;
}

void RetireIdleSpawned(wComSession& session, MonotonicMs now)
{
    for (wComSession& spawned : session.spawned) {
        if (!HasIdledOut(spawned, now))
            continue;
        wrintf("%p Spawed session (%p) %s timeout\r\n", static_cast<void*>(&session), static_cast<void*>(&spawned),
               ComValue_ToString(spawned.channelA));
        spawned.disposeRequested = true;
        // Off the list before subscribers hear of it, so a disposal of the parent no longer finds
        // it there.
        LinkedList_Remove(session.spawned, &spawned);
        EventHooks_NewEvent(session.hooks, Event::EncryptUnSpawned, &spawned);
    }
}

/// A child that its user has disposed is replaced like one that has idled out.
void RetireIdleChild(wComSession& session, MonotonicMs now)
{
    wComSession* child = session.encryptedChild;
    // A missing child falls through to the reset below, and `Uncrypted` then carries null.
    if (child && !HasIdledOut(*child, now))
        return;
    if (child) {
        wrintf("EncryptedSession %s timeout\r\n", ComValue_ToString(child->channelA));
        child->disposeRequested = true;
    }
    session.encryptionState = Encryption::NotEncrypted;
    session.encryptedChild = nullptr;
    // With `now` at 50,000, no new handshake starts before 51,000.
    session.nextHandshake = now + kRehandshakeMs;
    EventHooks_NewEvent(session.hooks, Event::Uncrypted, child);
}

/// Leaves every list and every callback that points at the session. It calls nobody.
void Unlink(wComSession& session)
{
    if (session.transport)
        wComTransport_AbandonMessages(*session.transport, &session);
    // The session may have left this list already, through `RetireIdleSpawned` or the parent's own
    // disposal.
    if (session.parent)
        LinkedList_Remove(session.parent->spawned, &session);
    if (session.device)
        wComDevice_RemoveSession(*session.device, session);
    session.device = nullptr;
}

} // namespace

wComSession::~wComSession()
{
    wComSession_Dispose(*this);
}

int wComSession_Initialize(wComSession& session, wComDevice& device, std::string_view id, const ComValue& channelA,
                           const ComValue& channelB, const ComValue& remoteID)
{
    wrintf("wComSession_Initialize: %p\r\n", static_cast<void*>(&session));
    Renew(session);
    session.open = true;
    session.device = &device;
    session.transport = device.transport;
    // An id that does not parse is no failure: the session goes on with a cleared one.
    if (!uuid_tryParse(session.id, id))
        uuid_Clear(session.id);
    session.channelA = channelA;
    session.channelB = channelB;
    session.remoteID = remoteID;
    session.created = SystemMonotonicMS();
    return EventHooks_Initialize(session.hooks, session);
}

int wComSession_InitializePtr(wComDevice& device, std::string_view id, const ComValue& channelA,
                              const ComValue& channelB, const ComValue& remoteID, wComSession*& out)
{
    Owned<wComSession> session;
    if (InitializePtr<wComSession_Initialize>(session, device, id, channelA, channelB, remoteID) != 0)
        return -1;
    // The pointer is read before the move empties `session`. From then on the session keeps itself
    // alive.
    out = session.get();
    out->self = std::move(session);
    return 0;
}

int wComSession_SetRemoteID(wComSession& session, const ComValue& remoteID)
{
    if (!Update(session.remoteID, &remoteID))
        return 1;
    session.nextKeepAlive = 0;
    return 0;
}

int wComSession_Set(wComSession& session, const ComValue* channelA, const ComValue* channelB)
{
    // Two separate calls, because joining them with || would skip channel B whenever A had
    // changed.
    const bool changedA = Update(session.channelA, channelA);
    const bool changedB = Update(session.channelB, channelB);
    if (!changedA && !changedB)
        return 0;
    session.nextKeepAlive = 0;
    return EventHooks_NewEvent(session.hooks, Event::Reconfigured, &session);
}

int wComSession_Spawn(wComSession& session, std::string_view id, const ComValue& channelA, const ComValue& channelB,
                      const ComValue& remoteID, Weak<wComSession>* out)
{
    if (!session.device)
        return -2;
    // The new session is not entered in `spawned`, so disposing this one does not end it. Every
    // failure of the device becomes -1.
    const int result = wComDevice_CreateSession(
        *session.device, id.empty() ? session.id.text : id, GivenOr(channelA, session.channelA),
        GivenOr(channelB, session.channelB), GivenOr(remoteID, session.remoteID), out);
    return result == 0 ? 0 : -1;
}

void wComSession_Unspawn(wComSession& session, wComSession& spawned)
{
    if (session.device)
        wComDevice_DestroySession(*session.device, spawned);
    else
        wComSession_Dispose(spawned);
}

void wComSession_RemoveCallbacks(wComSession& session, const void* user)
{
    // Its child and its spawned sessions queue their messages on the same transport.
    if (session.transport)
        wComTransport_RemoveCallbacks(*session.transport, user);
}

void wComSession_Dispose(wComSession& session)
{
    // Closing comes first, so a subscriber to `Disposed` that disposes again, or the destructor at
    // the end, returns here at once.
    if (!std::exchange(session.open, false))
        return;
    wrintf("wComSession_Dispose(%p): %s\r\n", static_cast<void*>(&session), ComValue_ToString(session.channelA));
    // Keeps a heap session alive until this function returns, and frees it then; callers must not
    // touch it afterwards. For a session that does not own itself this is empty.
    const Owned<wComSession> record = std::move(session.self);

    EventHooks_NewEvent(session.hooks, Event::Disposed, &session);
    // Each entry is taken off before it is ended, so the loop advances whatever its disposal does
    // to the list. The device is still set here, since `Unlink` runs later.
    while (wComSession* spawned = LinkedList_RemoveFirst(session.spawned))
        wComSession_Unspawn(session, *spawned);
    if (session.encryptedChild)
        wComSession_Unspawn(session, *session.encryptedChild);

    EventHooks_Dispose(session.hooks);
    Unlink(session);
    session.ReleaseWatchers();
}

void wComSession_Close(wComSession* session, const void* user)
{
    if (!session)
        return;
    // Has to precede the disposal, which lets plain messages run on with their callbacks and could
    // so call a `user` that has stopped.
    wComSession_RemoveCallbacks(*session, user);
    wComSession_Unspawn(*session, *session);
}

void wComSession_Work(wComSession& session, MonotonicMs now)
{
    if (session.disposeRequested)
        return wComSession_Dispose(session);
    // A turn that sends a keep-alive does nothing else; idle sessions and a due handshake wait for
    // a later one.
    if (now >= session.nextKeepAlive)
        return SendKeepAlive(session, now);

    // A subscriber to `EncryptUnSpawned` may dispose this session. The weak pointer is then null,
    // and the turn ends before the state is read.
    const Weak<wComSession> alive = &session;
    RetireIdleSpawned(session, now);
    if (!alive)
        return;
    if (session.encryptionState == Encryption::Established)
        RetireIdleChild(session, now);
    else if (session.encryptionState == Encryption::NotEncrypted && now >= session.nextHandshake)
        wComSession_StartHandshake(session, now);
}
