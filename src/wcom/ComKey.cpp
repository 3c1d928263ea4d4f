/*
 * Makes, imports, exports and uses one RSA key through LibTomCrypt. A key is filled only by way of
 * `Replace`, which builds the new one aside and swaps it in after success; the other operations
 * read `key.rsa` and refuse a key that is empty or of the wrong kind. Random numbers and the hash
 * come from the shared `g_Jex_Internal`, and `Replace` and `ComKey_Initialize` both start the
 * library before anything else can need it. Each operation turns the library's errors into its own
 * small negative results.
 */
#include "wcom/ComKey.h"

#include "Libs/Encryption/JexInternal.h"
#include "Libs/Encryption/JexRSA.h"
#include "Libs/Encryption/Secret.h"
#include "Libs/Memory.h"

#include <cstdio>
#include <utility>

// Deriving from `rsa_key` lets the header declare the type without including the library.
struct ComKey::Rsa : rsa_key {};

void ComKey::RsaDeleter::operator()(Rsa* held) const
{
    // The numbers inside the key go first, while the record that points to them still exists.
    rsa_free(held);
    WAllocatorDeleter()(held);
}

namespace {

constexpr long kPublicExponent = 65537;

using Sha256Digest = std::array<uint8_t, 32>;

/// Whether a call into the crypto library failed; that is printed with `line`, which names the call.
bool Failed(const char* line, int error)
{
    if (error != CRYPT_OK)
        printf(line, error);
    return error != CRYPT_OK;
}

/// Replaces the key with the one that `make` fills in. The library cleans up after its own failures.
/// Returns the library's error; `CRYPT_ERROR` when it cannot start.
template <class Make>
int Replace(ComKey& key, const char* line, Make make)
{
    Owned<ComKey::Rsa> fresh = MakeOwned<ComKey::Rsa>();
    if (Jex_RSA_InitializeLib() != 0)
        return CRYPT_ERROR;
    // Without memory for the record `make` is not called, and `CRYPT_MEM` is printed as if the
    // library had reported it.
    const int error = fresh ? make(fresh.get()) : int{CRYPT_MEM};
    if (Failed(line, error))
        return error;
    // The old key is freed only here, so every failure above leaves it in place. From now on the
    // deleter with `rsa_free` looks after the new one.
    key.rsa.reset(fresh.release());
    return CRYPT_OK;
}

/// Whether the DER decoder turned the bytes down, rather than running out of memory or failing on its own.
bool IsNoKey(int error)
{
    // The codes listed are verdicts on the input. The rest, with `CRYPT_MEM` and the `CRYPT_ERROR`
    // of `Replace`, say nothing about it, so a shortage of memory is not taken for a bad key.
    switch (error) {
    case CRYPT_INVALID_PACKET:
    case CRYPT_PK_INVALID_TYPE:
    case CRYPT_PK_INVALID_SIZE:
    case CRYPT_INPUT_TOO_LONG:
    case CRYPT_BUFFER_OVERFLOW:
    case CRYPT_OVERFLOW:
        return true;
    default:
        return false;
    }
}

/// Returns 0; -2, -3 or -4 by the step that failed.
int Sha256(Bytes in, Sha256Digest& digest)
{
    hash_state state;
    // The results start at -2 because signing and verifying pass them on unchanged, and keep -1
    // for the wrong kind of key and -5 for their own library call.
    if (Failed("sha256_init: %i\r\n", sha256_init(&state)))
        return -2;
    if (Failed("sha256_process: %i\r\n", sha256_process(&state, NonNull(in), in.size())))
        return -3;
    return Failed("sha256_done: %i\r\n", sha256_done(&state, digest.data())) ? -4 : 0;
}

} // namespace

int ComKey_Initialize(ComKey& key)
{
    // The key is dropped first, so it is empty even when -1 is returned.
    key.rsa.reset();
    if (const int result = Jex_RSA_InitializeLib(); result != 0) {
        printf("Jex_RSA_InitializeLib: %i\r\n", result);
        return -1;
    }
    return 0;
}

int ComKey_InitializePtr(Owned<ComKey>& out)
{
    Owned<ComKey> key = MakeOwned<ComKey>();
    if (!key)
        return -1;
    if (const int result = ComKey_Initialize(*key); result != 0) {
        printf("ComKey_Initialize: %i\r\n", result);
        return -2;
    }
    // `out` is touched only on success; until then it keeps what it held.
    out = std::move(key);
    return 0;
}

ComKey_Type ComKey_GetType(const ComKey& key)
{
    if (!key.rsa)
        return ComKey_Type::Empty;
    return key.rsa->type == PK_PRIVATE ? ComKey_Type::Private : ComKey_Type::Public;
}

int ComKey_Generate(ComKey& key, ComKey_Size size)
{
    // This must come before the table lookup, which a larger value would take past its end.
    if (size > ComKey_Size::Bits2048)
        return -1;
    if (size == ComKey_Size::None)
        return -2;

    // The library wants the modulus in bytes: `Bits1024` gives 1024 / 8 = 128, `Bits2048` gives
    // 256.
    const int bytes = ComKey_Size_Value[ToUnderlying(size)] / 8;
    const int error = Replace(key, "rsa_make_key: %i\r\n", [bytes](rsa_key* rsa) {
        return rsa_make_key(&g_Jex_Internal.prng, g_Jex_Internal.prngIndex, bytes, kPublicExponent, rsa);
    });
    return error == CRYPT_OK ? 0 : -1;
}

int ComKey_Import(ComKey& key, Bytes der)
{
    const int error = Replace(key, "rsa_import: %i\r\n", [der](rsa_key* rsa) {
        // The library aborts the process on an empty input.
        return der.empty() ? int{CRYPT_INVALID_PACKET} : rsa_import(der.data(), der.size(), rsa);
    });
    if (error == CRYPT_OK)
        return 0;
    // An empty input was given `CRYPT_INVALID_PACKET` above, so it ends as `kImportNoKey`.
    return IsNoKey(error) ? kImportNoKey : kImportNothingLearnt;
}

int ComKey_FromBytes(ComKey& key, Bytes der)
{
    return ComKey_Import(key, der) == 0 ? 0 : -1;
}

int ComKey_ToBytes(const ComKey& key, ComKey_Type type, MutableBytes out, size_t& written)
{
    if (type != ComKey_Type::Public && type != ComKey_Type::Private)
        return -1;
    if (!key.rsa)
        return -2;

    // On entry the room in `out`, on return the bytes used. The library takes an `unsigned long`,
    // so `written` is set from it, and only after success.
    unsigned long length = out.size();
    const int form = type == ComKey_Type::Public ? PK_PUBLIC : PK_PRIVATE;
    if (Failed("rsa_export: %i\r\n", rsa_export(NonNull(out), &length, form, key.rsa.get())))
        return -3;
    written = length;
    return 0;
}

int ComKey_Encrypt(const ComKey& key, Bytes in, MutableBytes out, size_t& written)
{
    if (!key.rsa)
        return -1;

    // The ciphertext is as long as the modulus, so `out` needs 128 bytes for a 1024-bit key. The
    // padding takes at least 11 of them, which leaves at most 117 for `in`.
    unsigned long length = out.size();
    const int error =
        rsa_encrypt_key_ex(NonNull(in), in.size(), NonNull(out), &length, nullptr, 0, &g_Jex_Internal.prng,
                           g_Jex_Internal.prngIndex, g_Jex_Internal.hashIndex, LTC_PKCS_1_V1_5, key.rsa.get());
    if (Failed("rsa_encrypt_key_ex: %i\r\n", error))
        return -2;
    written = length;
    return 0;
}

int ComKey_Decrypt(const ComKey& key, Bytes in, MutableBytes out, size_t& written)
{
    if (!key.rsa)
        return -1;

    // The library has one error for a wrong length, bad padding and too little room. With the length checked and
    // room for any plaintext, it means the padding.
    Secret<kMaxSignatureSize> plain;
    unsigned long length = plain.size();
    int valid = 0;
    const int error = rsa_decrypt_key_ex(NonNull(in), in.size(), plain.data(), &length, nullptr, 0,
                                         g_Jex_Internal.hashIndex, LTC_PKCS_1_V1_5, &valid, key.rsa.get());
    // With the right length, `CRYPT_INVALID_PACKET` can only mean the padding, hence -3. For a
    // 256-byte key, 200 bytes of input end as -2.
    if (Failed("rsa_decrypt_key_ex: %i\r\n", error))
        return error == CRYPT_INVALID_PACKET && std::cmp_equal(in.size(), rsa_get_size(key.rsa.get())) ? -3 : -2;
    // The library may also return `CRYPT_OK` and report the bad padding through `valid` alone.
    if (!valid)
        return -3;
    // The caller's room is checked only now, so that too little of it gives -2 and is not mistaken
    // for bad padding.
    if (length > out.size())
        return -2;
    written = Memory_Copy(out, Bytes(plain).first(length));
    return 0;
}

int ComKey_CreateSignature(const ComKey& key, Bytes in, MutableBytes out, size_t& written)
{
    if (ComKey_GetType(key) != ComKey_Type::Private)
        return -1;
    Sha256Digest digest;
    if (const int result = Sha256(in, digest); result != 0)
        return result;

    // The signature is as long as the modulus, so a smaller `out` makes the call fail with -5.
    unsigned long length = out.size();
    const int error =
        rsa_sign_hash_ex(digest.data(), digest.size(), NonNull(out), &length, LTC_PKCS_1_V1_5_NA1, &g_Jex_Internal.prng,
                         g_Jex_Internal.prngIndex, g_Jex_Internal.hashIndex, 0, key.rsa.get());
    if (Failed("rsa_sign_hash_ex: %i\r\n", error))
        return -5;
    written = length;
    return 0;
}

int ComKey_VerifySignature(const ComKey& key, Bytes in, Bytes signature)
{
    // A private key is refused too, although it holds the public numbers: its public form has to
    // be exported and imported first.
    if (ComKey_GetType(key) != ComKey_Type::Public)
        return -1;
    Sha256Digest digest;
    if (const int result = Sha256(in, digest); result != 0)
        return result;

    // The error and the verdict are separate: the call can succeed and leave `valid` at 0, which
    // becomes -6.
    int valid = 0;
    const int error = rsa_verify_hash_ex(NonNull(signature), signature.size(), digest.data(), digest.size(),
                                         LTC_PKCS_1_V1_5_NA1, g_Jex_Internal.hashIndex, 0, &valid, key.rsa.get());
    if (Failed("rsa_verify_hash_ex: %i\r\n", error))
        return -5;
    return valid ? 0 : -6;
}

void ComKey_Dispose(ComKey& key)
{
    // The key can be filled again afterwards, and a second call does nothing.
    key.rsa.reset();
}

void ComKey_DisposePtr(Owned<ComKey>& key)
{
    DisposePtr<ComKey_Dispose>(key);
}
