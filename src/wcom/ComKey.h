#pragma once

#include "Libs/Bytes.h"
#include "Libs/WAllocator.h"

/// The size of a key, and so of the signatures that it makes. It indexes the tables below.
enum class ComKey_Size : uint32_t { None, Bits1024, Bits2048 };

inline constexpr std::array<uint16_t, 3> ComKey_Size_Value = {0, 1024, 2048};    ///< Bits of the key.
inline constexpr std::array<uint16_t, 3> ComKey_Sign_Size_Value = {0, 128, 256}; ///< Bytes of a signature.
inline constexpr std::array<const char*, 3> ComKey_Size_Pri = {"None", "1024", "2048"};

/// Room for any signature, and for any RSA ciphertext.
inline constexpr size_t kMaxSignatureSize = 256;

enum class ComKey_Type { Empty, Public, Private };

/// One RSA key. A failure of the crypto library is printed with the library's own code.
/// Below, `written` is set to the bytes placed in `out`.
struct ComKey {
    struct Rsa;
    struct RsaDeleter {
        void operator()(Rsa* rsa) const;
    };

    std::unique_ptr<Rsa, RsaDeleter> rsa; ///< Null while the key is empty.
};

/// Returns 0 with an empty key; -1 when the crypto library cannot start.
[[nodiscard]] int ComKey_Initialize(ComKey& key);

/// Returns 0; -1 without memory; -2 when the crypto library cannot start.
[[nodiscard]] int ComKey_InitializePtr(Owned<ComKey>& out);

ComKey_Type ComKey_GetType(const ComKey& key);

/// Replaces the key with a new private one; this blocks for seconds on the board.
/// Returns 0; -1 for an unknown size or when generation fails; -2 for the size `None`.
[[nodiscard]] int ComKey_Generate(ComKey& key, ComKey_Size size);

/// Replaces the key with a public or private one in DER form. Returns 0; -1, and the key is then kept.
[[nodiscard]] int ComKey_FromBytes(ComKey& key, Bytes der);

/// As `ComKey_FromBytes`, and says why it fails. Returns 0; `kImportNoKey` when the bytes are no key;
/// `kImportNothingLearnt` when nothing was learnt of them: memory ran out or the crypto library failed.
[[nodiscard]] int ComKey_Import(ComKey& key, Bytes der);
inline constexpr int kImportNoKey = -1;
inline constexpr int kImportNothingLearnt = -2;

/// Writes the public or the private form as DER. Returns 0; -1 for another type; -2 for an empty key; -3 on failure.
[[nodiscard]] int ComKey_ToBytes(const ComKey& key, ComKey_Type type, MutableBytes out, size_t& written);

/// PKCS #1 v1.5. Returns 0; -1 for an empty key; -2 on failure.
[[nodiscard]] int ComKey_Encrypt(const ComKey& key, Bytes in, MutableBytes out, size_t& written);

/// Returns 0; -1 for an empty key; -2 on failure; -3 when the padding is not valid.
[[nodiscard]] int ComKey_Decrypt(const ComKey& key, Bytes in, MutableBytes out, size_t& written);

/// Signs the bare SHA-256 digest of `in` with PKCS #1 v1.5 padding; peers expect no DigestInfo before it.
/// Returns 0; -1 unless the key is private; -2 to -4 when hashing fails; -5 when signing does.
[[nodiscard]] int ComKey_CreateSignature(const ComKey& key, Bytes in, MutableBytes out, size_t& written);

/// Returns 0 when valid; -1 unless the key is public; -2 to -4 when hashing fails; -5 for what is no signature of this
/// key; -6 for a signature of other bytes.
[[nodiscard]] int ComKey_VerifySignature(const ComKey& key, Bytes in, Bytes signature);

void ComKey_Dispose(ComKey& key);
void ComKey_DisposePtr(Owned<ComKey>& key);
