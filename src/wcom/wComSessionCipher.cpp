// Encrypted bodies.

#include "Libs/Encryption/JexRSA.h"
#include "Libs/Log.h"
#include "wcom/wComRecords.h"
#include "wcom/wComSessionSecurity.h"

#include <cstdio>

namespace {

using Encryption = wComSession_EncryptionState;

/// The cipher takes no empty input, so an empty body travels as this many random bytes.
constexpr size_t kFillerSize = 15;

Bytes TakeRest(Buffer& body)
{
    return *Buffer_Take(body, body.m_BytesLeft);
}

int DecryptRSA(wComSession& session, ComMessage& message, Owned<ComMessage>& out)
{
    if (!session.device || !session.device->privateKey)
        return -1;
    const ComKey* key = ComPrivateKey_SoftUnlock(*session.device->privateKey);
    if (!key) {
        std::puts("Failed to SoftUnlock private key!");
        return -2;
    }
    Owned<ComMessage> copy = MakeMessageLike(message);
    if (!copy)
        return -3;

    const Bytes cipher = TakeRest(message.body);
    size_t size = 0;
    const int result = ComKey_Decrypt(*key, cipher, copy->body.Room(), size);
    if (result != 0 || Buffer_ForwardWrite(copy->body, size) != 0) {
        std::printf("ComKey_Decrypt(%i): %i\r\n", static_cast<int>(cipher.size()), result);
        return -3;
    }
    copy->crypto.rsaEncrypted = false;
    copy->crypto.rsaDecrypted = true;
    out = std::move(copy);
    return 0;
}

int DecryptAES(wComSession& session, ComMessage& message, Owned<ComMessage>& out)
{
    if (session.encryptionState != Encryption::Encrypted)
        return -4;
    if (Buffer_ReadBuffer(message.body, session.activeKey.iv) != kAESBlockSize)
        return -5;
    Owned<ComMessage> copy = MakeMessageLike(message);
    if (!copy)
        return -6;

    const Bytes cipher = TakeRest(message.body);
    size_t size = 0;
    const int result = Jex_AESEncryption_QuickDecrypt(session.activeKey, cipher, copy->body.Room(), size);
    if (result != 0 || Buffer_ForwardWrite(copy->body, size) != 0) {
        std::printf("Jex_AESEncryption_QuickDecrypt(%i): %i\r\n", static_cast<int>(cipher.size()), result);
        return -6;
    }
    copy->crypto.aesEncrypted = false;
    copy->crypto.aesDecrypted = true;
    out = std::move(copy);
    return 0;
}

} // namespace

int wComSession_SetEncryptionKey(wComSession& session, std::span<const uint8_t, kAESKeySize> key)
{
    if (session.encryptionState != Encryption::None)
        return -1;
    std::ranges::copy(key, session.activeKey.key.begin());
    session.encryptionState = Encryption::Encrypted;
    session.nextKeepAlive = 0;
    EventHooks_NewEvent(session.hooks, wComSession_Event::Encrypted, &session);
    return 0;
}

int wComSession_EncryptBody(wComSession& session, ComMessage& message)
{
    std::array<uint8_t, kFillerSize> filler;
    Bytes plain = message.body.Data();
    if (plain.empty()) {
        s_read_Jex_ChosenRandomFunc(filler);
        plain = filler;
    }
    s_read_Jex_ChosenRandomFunc(session.activeKey.iv);

    Buffer body;
    if (Buffer_Allocate(body, kAESBlockSize + Jex_AESEncryptedSize(plain.size()), true) != 0)
        return -1;
    Buffer_AddBufferFill(body, session.activeKey.iv);
    size_t size = 0;
    const int result = Jex_AESEncryption_QuickEncrypt(session.activeKey, plain, body.Room(), size);
    if (result != 0 || Buffer_ForwardWrite(body, size) != 0) {
        wrintf("Jex_AESEncryption_QuickEncrypt: %i", result);
        return -6;
    }
    message.body = std::move(body);
    message.crypto.aesEncrypted = true;

    // Set last, it is called first.
    if (message.type == ComMessage_Type::Request &&
        ComMessage_SetCallback(message, Bind<wComSession_EncryptedMessageCallback>(session)) != 0)
        return -7;
    return 0;
}

int wComSession_DecryptMessage(wComSession& session, ComMessage& message, Owned<ComMessage>& out)
{
    if (message.crypto.rsaEncrypted)
        return DecryptRSA(session, message, out);
    return message.crypto.aesEncrypted ? DecryptAES(session, message, out) : 1;
}

int wComSession_EncryptedMessageCallback(wComSession& session, ComMessage_Event event, ComMessage& request,
                                         ComMessage* response, MonotonicMs now)
{
    // The decrypted copy passes here too, on its way to the request's owner.
    if (event != ComMessage_Event::Response || response->crypto.aesDecrypted)
        return 0;
    if (!response->crypto.aesEncrypted)
        return kComRequestKeepWaiting; // Anybody can have sent it.

    Owned<ComMessage> decrypted;
    if (const int result = wComSession_DecryptMessage(session, *response, decrypted); result != 0) {
        wrintf("ComMessage_Event_DECRYPTION_ERROR: %i", result);
        ComMessage_Print("wComSession_EncryptedMessageCallback", *response);
        return kComRequestKeepWaiting;
    }

    // With 0 the dispatch would go on, and the owner be called again with the ciphertext.
    const int verdict = ComMessage_EventCallback(request, event, decrypted.get(), now);
    return verdict != 0 ? verdict : kComRequestDone;
}
