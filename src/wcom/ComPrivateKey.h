#pragma once

#include "Libs/Encryption/JexAES.h"
#include "wcom/ComPublicKey.h"

/// The characters of a generated pass phrase: printable ASCII without " % \ ` and ~.
inline constexpr std::string_view ComPrivateKey_CharacterSet =
    "!#$&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz{|}";

/// The length of the pass phrase in "<id>.pwd".
inline constexpr size_t kPassphraseLength = 64;

/// The private half of an identity, as kept in "certs/<id>.private". It is normally locked: encrypted under a pass
/// phrase, and unlocked in memory on demand.
///
/// Its body, inside the envelope of KeyFile.h: id (16), mail, lock type (1), key bits (2), data length (2), data, and
/// for a locked key the IV (16) and the salt (64).
struct ComPrivateKey {
    enum class LockType : uint8_t { None, AES_256_CBC };

    static constexpr size_t kMaxDataSize = 1224;
    static constexpr size_t kSaltSize = 64;

    uuid id;
    std::string mail;                        ///< At most 64 characters.
    ComKey_Size keySize = ComKey_Size::None; ///< `None` in an empty record.
    uint16_t dataLength = 0;
    Secret<kMaxDataSize> data; ///< The private DER, or its ciphertext while locked.
    Owned<ComKey> key;         ///< Only while unlocked.

    LockType lockType = LockType::None;
    std::array<uint8_t, kAESBlockSize> iv{};
    std::array<uint8_t, kSaltSize> salt{};

    Bytes Data() const { return Bytes(data).first(dataLength); }
};

/// Takes the id, which may be left empty, and loads its file. Returns 1 when loaded; 0 with an empty record; -1 when
/// the crypto library cannot start; -2 when `id` is no uuid.
[[nodiscard]] int ComPrivateKey_Initialize(ComPrivateKey& key, std::string_view id = {});

/// Returns 1 or 0 as `ComPrivateKey_Initialize`; -1 without memory; -2, logged, when that fails.
[[nodiscard]] int ComPrivateKey_InitializePtr(std::string_view id, Owned<ComPrivateKey>& out);

/// Whether the record holds a key, locked or not.
bool ComPrivateKey_IsValid(const ComPrivateKey& key);
bool ComPrivateKey_IsUnlocked(const ComPrivateKey& key);

/// Returns 0; -1 above 64 characters.
int ComPrivateKey_SetMail(ComPrivateKey& key, std::string_view mail);

/// Fills `out` with random characters, and adds no terminator.
void ComPrivateKey_GeneratePassphrase(std::span<char> out);

/// Makes a new key, locked unless `passphrase` is empty. Without `id` the record keeps its own or gets a random one.
/// Returns 0; -1 for an unknown size or when `id` is no uuid; -2 without memory; -3 when generation fails; -4 when the
/// key does not fit the record; -5 when locking fails.
[[nodiscard]] int ComPrivateKey_Generate(ComPrivateKey& key, ComKey_Size size, std::string_view id = {},
                                         std::string_view passphrase = {});

/// Gives `out` the id and the public half, unlocking softly when needed. Returns 0; -1 when the key cannot be
/// unlocked; -2 when the export fails; -3 without memory; -4 when the import fails.
[[nodiscard]] int ComPrivateKey_ExportPublicKey(ComPrivateKey& key, ComPublicKey& out);

/// Never prints a clear key. A null label stands for "ComPrivateKey".
void ComPrivateKey_Printf(const char* label, const ComPrivateKey& key);

void ComPrivateKey_Dispose(ComPrivateKey& key);
void ComPrivateKey_DisposePtr(Owned<ComPrivateKey>& key);

// The lock

/// Encrypts the data and forgets the usable key. Returns 0; -1 when locked already; -2 without a usable key; -3 when
/// deriving fails; -5 when encrypting does.
[[nodiscard]] int ComPrivateKey_Lock(ComPrivateKey& key, std::string_view passphrase);

/// The usable key, or null; the data stays locked. An empty pass phrase stands for that in "<id>.pwd". The record
/// keeps the key, and gives it out whatever the pass phrase, until it is locked or decoded into.
[[nodiscard]] const ComKey* ComPrivateKey_SoftUnlock(ComPrivateKey& key, std::string_view passphrase = {});

/// As `ComPrivateKey_SoftUnlock`, and says why it fails. Returns 0; `kUnlockNoPassphrase` without a pass phrase, given
/// or in "<id>.pwd", or when a folder stands in its place; `kUnlockRefused` when the pass phrase does not open the
/// data, or what it opens is no key; `kUnlockNothingLearnt` when nothing could be learnt of the key: "<id>.pwd" cannot
/// be read, memory runs out or the crypto library fails.
[[nodiscard]] int ComPrivateKey_TrySoftUnlock(ComPrivateKey& key, std::string_view passphrase = {});
inline constexpr int kUnlockNoPassphrase = -1;
inline constexpr int kUnlockRefused = -2;
inline constexpr int kUnlockNothingLearnt = -3;

/// As `ComPrivateKey_SoftUnlock`, and takes the lock off the data. A failure leaves the data locked and whole.
[[nodiscard]] const ComKey* ComPrivateKey_Unlock(ComPrivateKey& key, std::string_view passphrase = {});

/// Forgets the usable key.
void ComPrivateKey_SoftLock(ComPrivateKey& key);

/// "<id>.pwd", the pass phrase file of `id`, in the working directory.
std::string ComPrivateKey_GetPassphrasePath(std::string_view id);

/// Reads the pass phrase file of `id` into `room`, leaving no copy in a stream buffer. Returns the bytes read; 0 when
/// the file is missing or empty; `kPassphraseFileUnreadable` when it cannot be read; `kPassphraseFileNoFile` when
/// something other than a file, such as a folder, stands in its place.
[[nodiscard]] int ComPrivateKey_ReadPassphraseFile(std::string_view id, MutableBytes room);
inline constexpr int kPassphraseFileUnreadable = -1;
inline constexpr int kPassphraseFileNoFile = -2;

// The byte form. A record that fails to decode stays as it was.

/// The size of the body; the envelope adds 5 bytes.
size_t ComPrivateKey_GetBytesSize(const ComPrivateKey& key);

/// Returns the bytes written; -1 for an empty record; -2 when a size is out of range; -3 without room; -4 when the
/// sizes disagree.
[[nodiscard]] int ComPrivateKey_ToBytes(const ComPrivateKey& key, MutableBytes out);

/// Returns the bytes used; -1 for fewer than 5; -2 for an unknown version; -3 when the body passes the input or a
/// field the body; -4 on a CRC mismatch; -5 for an unknown key size; -6 for too much data; -7 when a key without a
/// lock is no key; `kPrivateKeyNothingLearnt` when its import runs out of memory or the crypto library fails.
[[nodiscard]] int ComPrivateKey_FromBytes(ComPrivateKey& key, Bytes in);
inline constexpr int kPrivateKeyNothingLearnt = -8;

/// Appends the byte form. Returns 0; -1 when a size is out of range; -2 when a fixed buffer is full; -3 when growth
/// fails; -5 when encoding fails; -6 when the write position cannot advance.
[[nodiscard]] int ComPrivateKey_ToBuffer(const ComPrivateKey& key, Buffer& buffer, size_t* written = nullptr);

/// Consumes one key. Returns 0; -1 when decoding fails; -2 when the read position cannot advance.
[[nodiscard]] int ComPrivateKey_FromBuffer(ComPrivateKey& key, Buffer& buffer);

/// The MD5 of the byte form. Returns 0; -1, with `out` zeroed, when encoding fails.
[[nodiscard]] int ComPrivateKey_GetHash(const ComPrivateKey& key, std::span<uint8_t, kMD5Size> out);

// The file. An empty path stands for that of the record's id.

/// "certs/<id>.private", in `g_StringBuffer`. `id` is the text of a parsed uuid.
const char* ComPrivateKey_GetPath(std::string_view id);

/// Returns 0; -1 when it cannot be opened; `kPrivateKeyFileEmpty` when empty; `kPrivateKeyFileNoMemory` without
/// memory, or when the crypto library fails; `kPrivateKeyFileShortRead` when its size or its bytes cannot be read
/// whole; `kPrivateKeyFileUndecodable` when it cannot be decoded. The file is never deleted.
[[nodiscard]] int ComPrivateKey_LoadFromFile(ComPrivateKey& key, std::string_view path = {});
inline constexpr int kPrivateKeyFileEmpty = -2;
inline constexpr int kPrivateKeyFileNoMemory = -3;
inline constexpr int kPrivateKeyFileShortRead = -4;
inline constexpr int kPrivateKeyFileUndecodable = -5;
[[nodiscard]] int ComPrivateKey_Load(ComPrivateKey& key);

/// Saves for the owner only. Returns 0; -1 when it cannot be opened; -2 when encoding fails; -3 when writing does. The
/// old file survives each.
[[nodiscard]] int ComPrivateKey_SaveToFile(const ComPrivateKey& key, std::string_view path = {});
[[nodiscard]] int ComPrivateKey_Save(const ComPrivateKey& key);

/// Returns as `File_Hash`.
[[nodiscard]] int ComPrivateKey_GetHashFromFile(std::string_view id, std::span<uint8_t, kMD5Size> out);

/// Returns 0 when the file has this MD5, else -1.
[[nodiscard]] int ComPrivateKey_ValidateHashFromFile(std::string_view id, std::span<const uint8_t, kMD5Size> md5);
