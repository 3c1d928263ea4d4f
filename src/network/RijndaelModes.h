#pragma once

#include "Libs/Encryption/Secret.h"
#include "network/Rijndael.h"

// AES in the modes ECB, CBC and one-bit CFB. `out` may be the very memory of `in`.

// Results. The two set-up functions succeed with 1, not 0.
inline constexpr int kRijndaelOk = 1;
inline constexpr int kRijndaelBadDirection = -1;
inline constexpr int kRijndaelBadKeyLength = -2;
inline constexpr int kRijndaelNoKey = -3;
inline constexpr int kRijndaelBadMode = -4;
inline constexpr int kRijndaelBadState = -5; ///< A missing or unfit key or cipher, or too little room in `out`.
inline constexpr int kRijndaelBadPadding = -8;

struct RijndaelKey {
    enum class Direction : uint8_t { Encrypt, Decrypt };

    Direction direction = Direction::Encrypt;
    size_t bits = 0;
    Secret<32> material;
    int rounds = 0;
    RijndaelSchedule schedule{};        ///< For `direction`.
    RijndaelSchedule encryptSchedule{}; ///< Feedback runs the cipher forwards in both directions.

    ~RijndaelKey();
};

struct RijndaelCipher {
    enum class Mode : uint8_t { ECB = 1, CBC, CFB1 };

    std::array<uint8_t, kRijndaelBlockSize> iv{};
    Mode mode = Mode::ECB;
};

/// Takes the first 128, 192 or 256 `bits` of `material`; without any it uses the bytes that `key` holds.
/// Returns 1; -1; -2, also when `material` is too short; -3.
[[nodiscard]] int rijndael_makeKey(RijndaelKey* key, RijndaelKey::Direction direction, size_t bits, Bytes material);

/// `iv` is 16 bytes, or empty for zeros. Returns 1; -4; -5 for an IV of another size.
[[nodiscard]] int rijndael_cipherInit(RijndaelCipher& cipher, RijndaelCipher::Mode mode, Bytes iv = {});

/// Encrypts the whole blocks of `in`. CBC leaves the cipher's IV as it is; CFB1 moves it on.
/// Returns the bits processed; -5.
[[nodiscard]] int rijndael_blockEncrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out);

/// Decrypts the whole blocks of `in`, and moves the IV on. CFB1 takes a key of either direction.
/// Returns the bits processed; -5.
[[nodiscard]] int rijndael_blockDecrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out);

/// ECB or CBC with PKCS #7 padding. Returns the bytes written, the next multiple of 16; 0 for no input; -5.
[[nodiscard]] int rijndael_padEncrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out);

/// `out` needs room for the plaintext only. Returns its length; 0 for no input; -5; -8, also for a cut block.
[[nodiscard]] int rijndael_padDecrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out);
