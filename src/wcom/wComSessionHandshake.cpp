// "Encrypt": one side sends a new AES key under the other's RSA key, and each spawns a session that uses it.

#include "Libs/Encryption/JexRSA.h"
#include "Libs/Log.h"
#include "wcom/wComSessionSecurity.h"

#include <cstdio>

namespace {

using Encryption = wComSession_EncryptionState;
using Event = wComSession_Event;

constexpr uint8_t kVersion = 1;
constexpr uint8_t kCommandSetKey = 1;

constexpr uint64_t kKeyWaitMs = 5000;
constexpr uint64_t kRetryMs = 2500;
constexpr uint64_t kSignedTimeoutMs = 4000;
constexpr int kSignedTries = 4;
constexpr uint64_t kUnsignedTimeoutMs = 2000;

/// Version, command, key length and key.
using Offer = Secret<3 + kAESKeySize>;

enum class Status : int8_t {
    Accepted = 0,
    Unverified = 1,
    BadKeyLength = -1,
    KeyCutShort = -2,
    NoSession = -3,
    Refused = -4,
};

// The side that asks

const ComKey* FindRemoteKey(const wComSession& session)
{
    uuid remote;
    if (ComValue_ToUUID(session.remoteID, &remote) != 0)
        return nullptr;
    const ComPublicKey* record = g_wComHooks.publicKey(remote);
    return record ? ComPublicKey_GetKey(*record) : nullptr;
}

bool WriteOffer(wComSession& session, const ComKey& remoteKey, ComMessage& request)
{
    s_read_Jex_ChosenRandomFunc(session.pendingKey.key);
    Offer plain;
    ByteWriter offer(plain);
    offer.Write<uint8_t>(kVersion);
    offer.Write<uint8_t>(kCommandSetKey);
    offer.Write<uint8_t>(kAESKeySize);
    offer.Append(session.pendingKey.key);

    std::array<uint8_t, kMaxSignatureSize> cipher;
    size_t size = 0;
    if (const int result = ComKey_Encrypt(remoteKey, plain, cipher, size); result != 0) {
        wrintf("ComKey_Encrypt: %i", result);
        return false;
    }
    request.crypto.rsaEncrypted = true;
    return Buffer_AddBuffer(request.body, Bytes(cipher).first(size)) == 0;
}

bool SendOffer(wComSession& session, ComMessage& request)
{
    const ComMessageCallback callback = Bind<wComSession_Encrypt_Callback>(session);
    if (ComPrivateKey* key = session.device->privateKey.get()) {
        const int result =
            wComSession_SendSignedMessage(session, key, request, kSignedTimeoutMs, kSignedTries, callback);
        std::printf("wComSession_SendSignedMessage: %i\r\n", result);
        return result == 0;
    }
    std::printf("Cannot encrypt session! No private key set! (DeviceID: %s)\r\n",
                ComValue_ToString(session.device->deviceID));
    const int result = wComSession_SendMessage(session, request, kUnsignedTimeoutMs, 1, callback);
    std::printf("wComSession_SendMessage: %i\r\n", result);
    return result == 0;
}

void Establish(wComSession& session, ComMessage& response, MonotonicMs now)
{
    ComValue channel;
    if (ComMessage_ReadValue(response, channel) != 0 || channel.IsNone()) {
        wrintf("Failed to encrypt session! Failed to read sessionID from response.");
        return;
    }
    if (wComSession_Spawn(session, {}, channel, {}, response.source, &session.encryptedChild) != 0) {
        wrintf("Failed to encrypt session! Failed to create a new session.");
        return;
    }

    wComSession& child = *session.encryptedChild;
    wComSession_SetEncryptionKey(child, session.pendingKey.key);
    Wipe(session.pendingKey.key);
    child.m_FuncOut = session.m_FuncOut;
    child.idleDeadline = now + kSessionIdleMs;
    session.encryptionState = Encryption::Established;
    wrintf("Encrypted session spawned to %s", ComValue_ToString(child.remoteID));
    EventHooks_NewEvent(session.hooks, Event::Encrypted, &child);
}

void OnAnswer(wComSession& session, ComMessage& response, MonotonicMs now)
{
    Status status{};
    if (Buffer_Read(response.body, status) != 0)
        return;
    if (status == Status::Accepted) {
        Establish(session, response, now);
    } else if (status == Status::Unverified) {
        session.encryptionState = Encryption::None;
        EventHooks_NewEvent(session.hooks, Event::RemoteMissingPublicKey, &session);
    } else {
        wrintf("Failed to encrypt session! Remote returned errorcode: %i", ToUnderlying(status));
    }
}

// The side that is asked

struct Answer {
    Status status = Status::Accepted;
    ComValue channel;   ///< With `Accepted`.
    int8_t verdict = 0; ///< With `Refused`: the low byte of what the subscribers said.
};

void SendAnswer(wComDevice& device, const ComMessage& request, const Answer& answer)
{
    ComMessage* response = nullptr;
    if (wComDevice_CreateResponseMessage(device, kComBodyExpandable, request, response) != 0)
        return;
    if (Buffer_Add<Status>(response->body, answer.status) == 0 &&
        (answer.status != Status::Accepted || ComMessage_WriteValue(*response, answer.channel) == 0) &&
        (answer.status != Status::Refused || Buffer_AddInt8(response->body, answer.verdict) == 0))
        wComDevice_SendReply(device, *response);
    else
        wComDevice_DestroyMessage(device, *response);
}

/// Listed from the start, it goes with its parent even when a subscriber disposes that one.
wComSession* SpawnFor(wComSession& session, const ComValue& peer)
{
    uuid channel;
    uuid_Generate(channel);
    Weak<wComSession> spawned;
    if (wComSession_Spawn(session, {}, ComValue::Uuid(channel), {}, peer, &spawned) != 0)
        return nullptr;
    if (LinkedList_AddLast(session.spawned, spawned.Get()) != 0) {
        wComSession_Unspawn(session, *spawned);
        return nullptr;
    }
    spawned->parent = &session;
    return spawned;
}

Answer Accept(wComSession& session, const ComMessage& request, ByteReader offer, MonotonicMs now)
{
    if (offer.Read<uint8_t>() != kAESKeySize)
        return {Status::BadKeyLength};
    const Bytes key = offer.Take(kAESKeySize);
    if (!offer.Ok())
        return {Status::KeyCutShort};

    const Weak<wComSession> spawned = SpawnFor(session, request.source);
    if (!spawned)
        return {Status::NoSession};
    spawned->peerKeyID = request.crypto.signer;
    wComSession_SetEncryptionKey(*spawned, key.first<kAESKeySize>());

    const int verdict = EventHooks_NewEvent(session.hooks, Event::NewEncryptSpawn, spawned);
    if (!spawned)
        return {Status::NoSession};
    if (verdict < 0) {
        wrintf("EventHooks_NewEvent: %i", verdict);
        wComSession_Unspawn(session, *spawned);
        return {.status = Status::Refused, .verdict = static_cast<int8_t>(verdict)};
    }

    if (verdict == 1)
        spawned->m_FuncOut = session.m_FuncOut;
    spawned->idleDeadline = now + kSessionIdleMs;
    wrintf("Encrypted session(%p) spawned to %s\r\n", static_cast<void*>(spawned.Get()),
           ComValue_ToString(spawned->remoteID));
    return {Status::Accepted, spawned->channelA};
}

} // namespace

int wComSession_Encrypt(wComSession& session)
{
    if (session.encryptionState != Encryption::None)
        return 1;
    if (session.remoteID.type != ComValue_Type::UUID) {
        wrintf("Cannot create encryped session! RemoteID is not a UUID: %s", ComValue_ToString(session.remoteID));
        return -3;
    }
    session.encryptionState = Encryption::NotEncrypted;
    session.nextHandshake = 0;
    return 0;
}

void wComSession_StartHandshake(wComSession& session, MonotonicMs now)
{
    const ComKey* remoteKey = FindRemoteKey(session);
    if (!remoteKey) {
        wrintf("Waiting for remote key to be set before establishing encrypted session to %s...\r\n",
               ComValue_ToString(session.remoteID));
        session.nextHandshake = now + kKeyWaitMs;
        return;
    }
    wrintf("Establishing encrypted session to %s...", ComValue_ToString(session.remoteID));
    session.nextHandshake = now + kRetryMs;

    ComMessage* request = nullptr;
    if (wComSession_CreateMessage(session, {}, ComMessage_Type::StackRequest, "Encrypt", kComBodyExpandable, request)) {
        wrintf("Failed to create message for encrypting session!\r\n");
        return;
    }
    if (WriteOffer(session, *remoteKey, *request) && SendOffer(session, *request))
        session.encryptionState = Encryption::Requesting;
    else
        wComSession_DestroyMessage(session, *request);
}

int wComSession_Encrypt_Callback(wComSession& session, ComMessage_Event event, ComMessage& /*request*/,
                                 ComMessage* response, MonotonicMs now)
{
    if (event == ComMessage_Event::Response) {
        OnAnswer(session, *response, now);
    } else if (event == ComMessage_Event::Removed && session.encryptionState != Encryption::Established) {
        wrintf("Failed to establish encrypted session to %s", ComValue_ToString(session.remoteID));
        Wipe(session.pendingKey.key);
        session.encryptionState = Encryption::NotEncrypted;
        EventHooks_NewEvent(session.hooks, Event::EncryptFailed, &session);
    }
    return 0;
}

int wComSession_AnswerHandshake(wComSession& session, ComMessage& request, MonotonicMs now)
{
    const Weak<wComDevice> device = session.device;
    if (!device || !request.crypto.rsaDecrypted) {
        wrintf("Warning! Received non RSA encrypted message!");
        ComMessage_Print("wComSession_MessageReceived", request);
        return 0;
    }

    Offer plain;
    ByteReader offer(Bytes(plain).first(Buffer_ReadBuffer(request.body, plain)));
    Wipe(request.body.Data());
    if (!request.crypto.verified) {
        SendAnswer(*device, request, {Status::Unverified});
        return 1;
    }
    session.peerSigned = true;
    if (request.type != ComMessage_Type::StackRequest || offer.Read<uint8_t>() != kVersion ||
        offer.Read<uint8_t>() != kCommandSetKey)
        return 0;

    const Answer answer = Accept(session, request, offer, now);
    if (device)
        SendAnswer(*device, request, answer);
    return 0;
}
