#pragma once

#include "Libs/Encryption/Secret.h"

#include <memory>

// AES-256-CBC with PKCS #7 padding. `written` is set to the bytes placed in `out`, which does not overlap the input.

inline constexpr size_t kAESBlockSize = 16;
inline constexpr size_t kAESKeySize = 32;

struct JexAESKey {
    Secret<kAESKeySize> key;
    uint32_t keyLength = kAESKeySize;
    std::array<uint8_t, kAESBlockSize> iv{};
};

/// The size of the ciphertext for `length` bytes: padding always adds at least one.
constexpr size_t Jex_AESEncryptedSize(size_t length)
{
    return (length / kAESBlockSize + 1) * kAESBlockSize;
}

/// Derives the key with PBKDF2-HMAC-MD5 and leaves the IV alone. Returns 0; 1, printed.
[[nodiscard]] int Jex_AESKeyGenerateFromPassphrase(std::string_view passphrase, Bytes salt, int iterations,
                                                   JexAESKey& out);

// A whole buffer at a time

/// Returns 0; -1 when the cipher cannot start; -2 when `out` is too small for the whole blocks; -3, logged, when it
/// is too small for the last one, or when `in` is empty; -4 when the cipher cannot be released.
[[nodiscard]] int Jex_AESEncryption_QuickEncrypt(const JexAESKey& key, Bytes in, MutableBytes out, size_t& written);

/// `out` needs room for the plaintext only. Returns 0; -1 when the cipher cannot start; -2 when `in` is empty or `out`
/// too small; -3 when the last block is cut, badly padded or does not fit; -4 when the cipher cannot be released.
[[nodiscard]] int Jex_AESEncryption_QuickDecrypt(const JexAESKey& key, Bytes in, MutableBytes out, size_t& written);

// Piece by piece

/// One encryption or decryption under way.
struct JexAESEncryptState {
    struct Context;
    struct ContextDeleter {
        void operator()(Context* context) const;
    };

    std::unique_ptr<Context, ContextDeleter> m_I; ///< From `_Initialize` to `_Dispose`.
};

/// Starts a chain at the key's IV. Returns 0; 1 without memory or when the cipher refuses the key.
[[nodiscard]] int Jex_AESEncrypt_Initialize(JexAESEncryptState& state, const JexAESKey& key);

/// Encrypts whole blocks and keeps the rest for the next call. Returns 0; 1 on a cipher error; 3 when `out` is full.
[[nodiscard]] int Jex_AESEncrypt_EncryptBytes(JexAESEncryptState& state, Bytes in, MutableBytes out, size_t& written);

/// Pads what is left and writes the last block. Returns 0; 1 when padding fails; 2 on a cipher error; 3 without room.
[[nodiscard]] int Jex_AESEncrypt_FinishEncryption(JexAESEncryptState& state, MutableBytes out, size_t& written);

/// Holds back the last block, which may be the padded one. Returns 0; 1 when there is nothing to decrypt, or on a
/// cipher error; 3 when `out` is full.
[[nodiscard]] int Jex_AESEncrypt_DecryptBytes(JexAESEncryptState& state, Bytes in, MutableBytes out, size_t& written);

/// Writes the last block without its padding. Returns 0; 1 when the block is cut, or on a cipher error; 2 when the
/// padding is not valid; 3 without room.
[[nodiscard]] int Jex_AESEncrypt_FinishDecryption(JexAESEncryptState& state, MutableBytes out, size_t& written);

/// Returns 0; 1 when nothing was under way.
int Jex_AESEncrypt_Dispose(JexAESEncryptState& state);
