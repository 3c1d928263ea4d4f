// Signed bodies, and the challenge that a peer proves its identity with.

#include "Libs/Encryption/JexRSA.h"
#include "Libs/Log.h"
#include "wcom/wComDeviceRequests.h"
#include "wcom/wComSessionSecurity.h"

#include <cstdio>

namespace {

using Validation = wComSession_RemoteValidationState;

/// That of a 1024-bit key. The next size does not fit the length byte.
constexpr uint8_t kSignatureSize = 128;

constexpr uint64_t kChallengeRepeatMs = 1000;

/// Null, logged, while the key is not known.
const ComKey* FindPublicKey(const uuid& id)
{
    const ComPublicKey* record = g_wComHooks.publicKey(id);
    if (!record) {
        wrintf("No valid public key for id %s", id.text);
        return nullptr;
    }
    const ComKey* key = ComPublicKey_GetKey(*record);
    if (!key)
        wrintf("Failed to get rsaKey from ComPublicKey!");
    return key;
}

/// Returns 0, -3 or -4, as `wComSession_SendSignedMessage`.
int SignBody(ComMessage& message, const uuid& signer, const ComKey& key)
{
    std::array<uint8_t, kMaxSignatureSize> signature;
    size_t size = 0;
    if (const int result = ComKey_CreateSignature(key, message.body.Unread(), signature, size);
        result != 0 || size > UINT8_MAX) {
        std::printf("ComKey_CreateSignature(%i): size = %i\r\n", result, static_cast<int>(size));
        return -3;
    }

    const size_t blockSize = kUuidSize + 1 + size;
    if (const int result = Buffer_PushDataForward(message.body, blockSize); result != 0) {
        std::printf("Buffer_PushDataForward(%u): %i\r\n", static_cast<unsigned>(blockSize), result);
        return -4;
    }
    ByteWriter block(message.body.Data());
    block.Append(signer.bytes);
    block.Write<uint8_t>(static_cast<uint8_t>(size));
    block.Append(Bytes(signature).first(size));
    message.crypto.isSigned = true;
    return 0;
}

int ReportSending(int result)
{
    if (result == 0)
        return 0;
    std::printf("wComSession_SendMessage: %i\r\n", result);
    return -5;
}

bool Malformed(const char* complaint)
{
    std::puts(complaint);
    return false;
}

void Verify(ComMessage& message, const uuid& signer, Bytes signature)
{
    std::printf("Verifying signature with %s\r\n", signer.text);
    const ComKey* key = FindPublicKey(signer);
    if (!key || ComKey_VerifySignature(*key, message.body.Unread(), signature) != 0)
        return;
    message.crypto.signer = signer;
    message.crypto.verified = true;
}

/// The peer's device answers, not its session, so the challenge is never encrypted.
bool SendChallenge(wComSession& session, uint64_t timeoutMs)
{
    ComMessage* request = nullptr;
    if (session.remoteID.IsNone() ||
        wComSession_CreateMessage(session, {}, ComMessage_Type::StackRequest, "Sign", kComBodyExpandable, request) != 0)
        return false;

    s_read_Jex_ChosenRandomFunc(session.challenge);
    const int tries = static_cast<int>(static_cast<uint32_t>(timeoutMs) / kChallengeRepeatMs);
    if (Buffer_AddUInt8(request->body, kComSignVersion) == 0 &&
        Buffer_AddUInt8(request->body, sizeof session.challenge) == 0 &&
        Buffer_AddBuffer(request->body, session.challenge) == 0 &&
        wComSession_Submit(session, *request, timeoutMs, tries) == 0 &&
        ComMessage_SetCallback(*request, Bind<wComSession_ValidateRemote_Callback>(session)) == 0) {
        session.challengeRequest = request;
        return true;
    }
    wComSession_DestroyMessage(session, *request);
    return false;
}

void JudgeProof(wComSession& session, ByteReader reply)
{
    if (const auto status = reply.Read<wComSignStatus>(); status != wComSignStatus::Ok) {
        wrintf("Failed to validate remote! Remote response error: %i\r\n", ToUnderlying(status));
        session.validationState = Validation::Error;
        return;
    }
    const Bytes signature = reply.Take(reply.Read<uint8_t>());
    uuid remote;
    if (signature.empty() || ComValue_ToUUID(session.remoteID, &remote) != 0)
        return;
    const ComKey* key = FindPublicKey(remote);
    if (!key)
        return;

    if (const int result = ComKey_VerifySignature(*key, session.challenge, signature); result != 0) {
        std::printf("ComKey_VerifySignature: %i\r\n", result);
        session.validationState = Validation::Failed;
        return;
    }
    std::puts("REMOTE IS VERIFIED!");
    session.validationState = Validation::Validated;
    EventHooks_NewEvent(session.hooks, wComSession_Event::RemoteValidated, &session);
}

} // namespace

int wComSession_SendSignedMessage(wComSession& session, ComPrivateKey* key, ComMessage& message, uint64_t timeoutMs,
                                  int tries, ComMessageCallback callback)
{
    if (!key || !ComPrivateKey_IsValid(*key))
        return -1;
    const ComKey* unlocked = ComPrivateKey_SoftUnlock(*key);
    if (!unlocked)
        return -2;

    // The signature goes outermost: the receiver verifies first, and then decrypts.
    wComSession& carrier = wComSession_GetCarrier(session);
    if (const int result = wComSession_Prepare(carrier, message, callback); result != 0)
        return ReportSending(result);
    if (const int result = SignBody(message, key->id, *unlocked); result != 0)
        return result;
    return ReportSending(wComSession_Submit(carrier, message, timeoutMs, tries));
}

bool wComSession_ReadSignature(ComMessage& message)
{
    const std::optional<Bytes> signerBytes = Buffer_Take(message.body, kUuidSize);
    if (!signerBytes)
        return Malformed("Failed to read signature id data from message!");
    uint8_t size = 0;
    if (Buffer_ReadUInt8(message.body, size) != 0)
        return Malformed("Failed to read signature size from message!");
    if (size != kSignatureSize) {
        std::printf("Invalid signature size: %i\r\n", size);
        return false;
    }
    const std::optional<Bytes> signature = Buffer_Take(message.body, size);
    if (!signature)
        return Malformed("Failed to read signature from message!");

    // Another session with the same channels may have verified it already.
    if (!message.crypto.verified) {
        uuid signer;
        uuid_Set(signer, signerBytes->first<kUuidSize>());
        Verify(message, signer, *signature);
    }
    return true;
}

wComSession_RemoteValidationState wComSession_ValidateRemote(wComSession& session, bool force, uint64_t timeoutMs)
{
    const Validation state = session.validationState;
    if (state == Validation::Validating || (state != Validation::None && !force))
        return state;
    const bool sent = SendChallenge(session, std::max(timeoutMs, kChallengeRepeatMs));
    session.validationState = sent ? Validation::Validating : Validation::None;
    return sent ? Validation::Validating : Validation::Error;
}

int wComSession_ValidateRemote_Callback(wComSession& session, ComMessage_Event event, ComMessage& request,
                                        ComMessage* response, MonotonicMs /*now*/)
{
    if (&request != session.challengeRequest)
        return 0;
    if (event == ComMessage_Event::Response)
        JudgeProof(session, ByteReader(response->body.Unread()));
    else if (event == ComMessage_Event::Removed && session.validationState == Validation::Validating)
        session.validationState = Validation::Error;
    return 0;
}
