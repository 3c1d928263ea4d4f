#include "Libs/Encryption/JexAES.h"

#include "Libs/Encryption/JexInternal.h"
#include "Libs/Encryption/Padding.h"
#include "Libs/Log.h"
#include "Libs/WAllocator.h"

#include <cstdio>

struct JexAESEncryptState::Context {
    symmetric_CBC cbc{};
    Secret<kAESBlockSize> staged; ///< Input that waits for its block to fill.
    Secret<kAESBlockSize> output;
    size_t bufIndex = 0; ///< The bytes in `staged`.

    ~Context() { zeromem(&cbc, sizeof cbc); }
};

void JexAESEncryptState::ContextDeleter::operator()(Context* context) const
{
    cbc_done(&context->cbc);
    WAllocatorDeleter()(context);
}

namespace {

using Context = JexAESEncryptState::Context;

constexpr int kDefaultRounds = 0;
constexpr int kNoRoom = 3;

/// Stages as much of `in` as the block takes, and returns the rest.
Bytes Stage(Context& context, Bytes in)
{
    const size_t count = std::min(in.size(), kAESBlockSize - context.bufIndex);
    std::copy_n(in.begin(), count, context.staged.begin() + context.bufIndex);
    context.bufIndex += count;
    return in.subspan(count);
}

bool EncryptStaged(Context& context)
{
    context.bufIndex = 0;
    return cbc_encrypt(context.staged.data(), context.output.data(), kAESBlockSize, &context.cbc) == CRYPT_OK;
}

bool DecryptStaged(Context& context)
{
    context.bufIndex = 0;
    const int error = cbc_decrypt(context.staged.data(), context.output.data(), kAESBlockSize, &context.cbc);
    if (error != CRYPT_OK)
        printf("cbc_decrypt: %i\r\n", error);
    return error == CRYPT_OK;
}

/// Places `bytes` behind what is `written` already.
bool Emit(Bytes bytes, MutableBytes out, size_t& written)
{
    if (bytes.size() > out.size() - written)
        return false;
    std::ranges::copy(bytes, out.subspan(written).begin());
    written += bytes.size();
    return true;
}

} // namespace

int Jex_AESKeyGenerateFromPassphrase(std::string_view passphrase, Bytes salt, int iterations, JexAESKey& out)
{
    const int md5 = register_hash(&md5_desc);
    if (md5 < 0) {
        printf("Could not register MD5 hash!\r\n");
        return 1;
    }

    unsigned long length = out.key.size();
    if (pkcs_5_alg2(NonNull(AsBytes(passphrase)), passphrase.size(), NonNull(salt), salt.size(), iterations, md5,
                    out.key.data(), &length) != CRYPT_OK) {
        printf("Could not derive key/iv from passphrase!\r\n");
        return 1;
    }
    out.keyLength = static_cast<uint32_t>(length);
    return 0;
}

int Jex_AESEncrypt_Initialize(JexAESEncryptState& state, const JexAESKey& key)
{
    state.m_I.reset();
    Owned<Context> context = MakeOwned<Context>();
    if (!context || cbc_start(register_cipher(&aes_desc), key.iv.data(), key.key.data(),
                              static_cast<int>(key.keyLength), kDefaultRounds, &context->cbc) != CRYPT_OK)
        return 1;
    state.m_I.reset(context.release());
    return 0;
}

int Jex_AESEncrypt_EncryptBytes(JexAESEncryptState& state, Bytes in, MutableBytes out, size_t& written)
{
    written = 0;
    if (!state.m_I)
        return 1;

    Context& context = *state.m_I;
    for (in = Stage(context, in); context.bufIndex == kAESBlockSize; in = Stage(context, in)) {
        if (!EncryptStaged(context))
            return 1;
        if (!Emit(context.output, out, written))
            return kNoRoom;
    }
    return 0;
}

int Jex_AESEncrypt_FinishEncryption(JexAESEncryptState& state, MutableBytes out, size_t& written)
{
    written = 0;
    if (!state.m_I)
        return 1;

    Context& context = *state.m_I;
    Padding_Add(context.staged, context.bufIndex);
    if (!EncryptStaged(context))
        return 2;
    return Emit(context.output, out, written) ? 0 : kNoRoom;
}

int Jex_AESEncrypt_DecryptBytes(JexAESEncryptState& state, Bytes in, MutableBytes out, size_t& written)
{
    written = 0;
    if (!state.m_I)
        return 1;

    // A block is decrypted only once more input shows that it is not the last.
    Context& context = *state.m_I;
    for (in = Stage(context, in); !in.empty(); in = Stage(context, in)) {
        if (!DecryptStaged(context))
            return 1;
        if (!Emit(context.output, out, written))
            return kNoRoom;
    }
    if (context.bufIndex == 0) {
        printf("aesEncryptState->m_I->bufIndex: %i\r\n", 0);
        return 1;
    }
    return 0;
}

int Jex_AESEncrypt_FinishDecryption(JexAESEncryptState& state, MutableBytes out, size_t& written)
{
    written = 0;
    if (!state.m_I || state.m_I->bufIndex != kAESBlockSize || !DecryptStaged(*state.m_I))
        return 1;

    const std::optional<Bytes> plain = Padding_Strip(state.m_I->output);
    if (!plain) {
        printf("padding_depad: %i\r\n", CRYPT_INVALID_PACKET);
        return 2;
    }
    return Emit(*plain, out, written) ? 0 : kNoRoom;
}

int Jex_AESEncrypt_Dispose(JexAESEncryptState& state)
{
    if (!state.m_I)
        return 1;
    state.m_I.reset();
    return 0;
}

int Jex_AESEncryption_QuickEncrypt(const JexAESKey& key, Bytes in, MutableBytes out, size_t& written)
{
    JexAESEncryptState state;
    size_t head = 0, tail = 0;
    written = 0;
    if (Jex_AESEncrypt_Initialize(state, key) != 0)
        return -1;
    if (Jex_AESEncrypt_EncryptBytes(state, in, out, head) != 0)
        return -2;

    const int result = in.empty() ? kNoRoom : Jex_AESEncrypt_FinishEncryption(state, out.subspan(head), tail);
    if (result != 0) {
        wrintf("Jex_AESEncrypt_FinishEncryption: %i", result);
        return -3;
    }
    written = head + tail;
    return Jex_AESEncrypt_Dispose(state) == 0 ? 0 : -4;
}

int Jex_AESEncryption_QuickDecrypt(const JexAESKey& key, Bytes in, MutableBytes out, size_t& written)
{
    JexAESEncryptState state;
    size_t head = 0, tail = 0;
    written = 0;
    if (const int result = Jex_AESEncrypt_Initialize(state, key); result != 0) {
        printf("Jex_AESEncrypt_Initialize: %i\r\n", result);
        return -1;
    }
    if (const int result = Jex_AESEncrypt_DecryptBytes(state, in, out, head); result != 0) {
        printf("Jex_AESEncrypt_DecryptBytes: %i\r\n", result);
        return -2;
    }
    if (const int result = Jex_AESEncrypt_FinishDecryption(state, out.subspan(head), tail); result != 0) {
        printf("Jex_AESEncrypt_FinishDecryption: %i\r\n", result);
        return -3;
    }
    written = head + tail;
    return Jex_AESEncrypt_Dispose(state) == 0 ? 0 : -4;
}
