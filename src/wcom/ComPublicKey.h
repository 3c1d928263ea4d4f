#pragma once

#include "Libs/Buffer.h"
#include "Libs/Clock.h"
#include "Libs/MD5.h"
#include "Libs/Uuid.h"
#include "wcom/ComKey.h"

#include <string>

/// The public half of an identity, as kept in "certs/<id>.public" and exchanged with the auth service.
///
/// Its body, inside the envelope of KeyFile.h: id (16), mail, expiry (8), key bits (2), DER length (2), DER,
/// signature bits (2), and for a signed key the signer's id (16) and the signature.
struct ComPublicKey {
    uuid id;
    std::string mail;    ///< At most 64 characters.
    EpochMs expires = 0; ///< 0 for never.
    ComKey_Size keySize = ComKey_Size::None;
    uint16_t derLength = 0;
    Owned<ComKey> key; ///< Null in an empty record.

    uuid signID;
    ComKey_Size signSize = ComKey_Size::None;           ///< `None` while unsigned.
    std::array<uint8_t, kMaxSignatureSize> signature{}; ///< Over id, expiry and DER.
    bool isSigned = false;
    bool isVerified = false;
    bool isSelfSigned = false;
};

/// Takes the id, which may be left empty, and loads its file. Returns 1 when loaded; 0 with an empty record; -1 when
/// the crypto library cannot start; -2 when `id` is no uuid.
[[nodiscard]] int ComPublicKey_Initialize(ComPublicKey& key, std::string_view id = {});

/// Returns 1 or 0 as `ComPublicKey_Initialize`; -1 without memory; -2, logged, when that fails.
[[nodiscard]] int ComPublicKey_InitializePtr(std::string_view id, Owned<ComPublicKey>& out);

/// Whether the record holds a key.
bool ComPublicKey_IsValid(const ComPublicKey& key);

/// Null for an empty record. Decoding into the record ends the pointer.
const ComKey* ComPublicKey_GetKey(const ComPublicKey& key);

/// Returns 0; -1 above 64 characters.
int ComPublicKey_SetMail(ComPublicKey& key, std::string_view mail);

/// Returns 0; -1 when `source` cannot be encoded; -2 when that cannot be decoded.
[[nodiscard]] int ComPublicKey_Copy(ComPublicKey& destination, const ComPublicKey& source);

/// Signs id, expiry and key. Returns 0; -1 for an empty record; -2 when the key cannot be exported; -3 when signing
/// fails; -4 for a signature of neither 128 nor 256 bytes.
[[nodiscard]] int ComPublicKey_Sign(ComPublicKey& key, EpochMs expires, const uuid& signID, const ComKey& signer);

/// Sets `isVerified`. Returns 0; -1 and -2 as `ComPublicKey_Sign`; -5 when unsigned; -6 on a mismatch.
[[nodiscard]] int ComPublicKey_Verify(ComPublicKey& key, const ComKey& signer);

/// A null label stands for "ComPublicKey".
void ComPublicKey_Printf(const char* label, const ComPublicKey& key);

void ComPublicKey_Dispose(ComPublicKey& key);
void ComPublicKey_DisposePtr(Owned<ComPublicKey>& key);

// The byte form. A record that fails to decode stays as it was.

/// The size of the body; the envelope adds 5 bytes.
size_t ComPublicKey_GetBytesSize(const ComPublicKey& key);

/// Returns the bytes written; -1 for an empty record; -2 when a size is out of range; -3 without room; -4 when the key
/// cannot be exported; -5 when the sizes disagree.
[[nodiscard]] int ComPublicKey_ToBytes(const ComPublicKey& key, MutableBytes out);

/// A self-signed key is verified on the way. Returns the bytes used; -1 for fewer than 5; -2 for an unknown version;
/// -3 when the body passes the input or a field the body; -4 on a CRC mismatch; -5 for an unknown key size; -6 without
/// memory, or when the crypto library fails; -7 when the bytes hold no key; -8 for an unknown signature size.
[[nodiscard]] int ComPublicKey_FromBytes(ComPublicKey& key, Bytes in);

/// Appends the byte form. Returns 0; -1 for an empty record; -2 when a size is out of range; -3 when a fixed buffer is
/// full; -4 when growth fails; -5 when encoding does; -6 when the write position cannot advance.
[[nodiscard]] int ComPublicKey_ToBuffer(const ComPublicKey& key, Buffer& buffer, size_t* written = nullptr);

/// Consumes one key. Returns 0; -1 when decoding fails; -2 when the read position cannot advance.
[[nodiscard]] int ComPublicKey_FromBuffer(ComPublicKey& key, Buffer& buffer);

/// The MD5 of the byte form. Returns 0; -1, with `out` zeroed, when encoding fails.
[[nodiscard]] int ComPublicKey_GetHash(const ComPublicKey& key, std::span<uint8_t, kMD5Size> out);

// The file. An empty path stands for that of the record's id.

/// "certs/<id>.public", in `g_StringBuffer`. `id` is the text of a parsed uuid.
const char* ComPublicKey_GetPath(std::string_view id);

/// Returns 0; -1 when it cannot be opened; -2 when empty; -4 on a short read; -5 when it cannot be decoded. An empty
/// or damaged file is deleted, so that it gets fetched again.
[[nodiscard]] int ComPublicKey_LoadFromFile(ComPublicKey& key, std::string_view path = {});
[[nodiscard]] int ComPublicKey_Load(ComPublicKey& key);

/// Returns 0; -1 when it cannot be opened; -2 when encoding fails; -3 when writing does. The old file survives each.
[[nodiscard]] int ComPublicKey_SaveToFile(const ComPublicKey& key, std::string_view path = {});
[[nodiscard]] int ComPublicKey_Save(const ComPublicKey& key);

/// Returns as `File_Hash`.
[[nodiscard]] int ComPublicKey_GetHashFromFile(std::string_view id, std::span<uint8_t, kMD5Size> out);

/// Returns 0 when the file has this MD5, else -1.
[[nodiscard]] int ComPublicKey_ValidateHashFromFile(std::string_view id, std::span<const uint8_t, kMD5Size> md5);

/// Searches the stored keys. Returns 0 with the id of the first that has this mail; 1 when none has.
[[nodiscard]] int ComPublicKey_MailToID(std::string_view mail, uuid& out);
