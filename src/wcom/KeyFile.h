#pragma once

#include "Libs/Buffer.h"
#include "Libs/Encryption/Secret.h"
#include "Libs/FileReplace.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "Libs/Uuid.h"
#include "wcom/ComKey.h"

#include <optional>
#include <string>

// What the public and the private key record share.
//
// The envelope of both: version (1), body length (2), body, CRC of the body (2). Every body begins with the id (16)
// and, from version 2 on, the mail as a length byte and its text.

inline constexpr const char* kKeyFolder = "certs";
inline constexpr uint8_t kKeyFileVersion = 2;
inline constexpr size_t kKeyEnvelopeSize = 5;
inline constexpr size_t kMaxKeyFileSize = 4096; ///< Of those that the controller writes.
inline constexpr size_t kMaxMailLength = 64;

/// One of the two kinds of key file.
struct KeyFileKind {
    const char* pathFormat; ///< Takes the folder and the id.
    const char* loading;    ///< The log line of a load; takes the path.
    const char* writing;    ///< The log line of a save; takes the path.
    uint16_t crcSeed;
    FileAccess access;
};

inline constexpr KeyFileKind ComPublicKeyFile = {"%s/%s.public", "Loading public key from: \"%s\"\r\n",
                                                 "Writing public key to: \"%s\"", 0xAFAF, FileAccess::Keep};
inline constexpr KeyFileKind ComPrivateKeyFile = {"%s/%s.private", "Loading private key from: \"%s\"\r\n",
                                                  "Writing private key to: \"%s\"", 0xFAFA, FileAccess::OwnerOnly};

// Decoding

/// An opened envelope.
struct KeyFileBody {
    uuid id;
    std::string_view mail;      ///< Empty when it is too long.
    ByteReader fields{Bytes()}; ///< What follows the mail. It has failed already when the body ends before that.
    int totalSize = 0;          ///< With the envelope.
};

/// Returns 0; -1 for fewer than 5 bytes; -2 for an unknown version; -3 when the body passes the input; -4 on a CRC
/// mismatch.
[[nodiscard]] int KeyFile_Unwrap(const KeyFileKind& kind, Bytes in, KeyFileBody& body);

/// Nothing for other bits than 0, 1024 and 2048.
std::optional<ComKey_Size> KeyFile_SizeOfBits(uint16_t bits);

// Encoding

/// Writes the start of the envelope, the id and the mail.
void KeyFile_Begin(ByteWriter& writer, size_t bodySize, const uuid& id, std::string_view mail);

/// Writes the CRC, and returns the size of the whole.
int KeyFile_End(const KeyFileKind& kind, ByteWriter& writer);

/// Returns 0; -1 when it is too long.
int KeyFile_SetMail(std::string& mail, std::string_view text);

// Files

/// In `g_StringBuffer`.
const char* KeyFile_GetPath(const KeyFileKind& kind, std::string_view id);

/// `path`, or that of `id` when it is empty.
std::string KeyFile_ChoosePath(const KeyFileKind& kind, std::string_view path, const uuid& id);

/// Opens for reading, unbuffered so that no copy of a key stays behind. Empty, and logged, on failure.
[[nodiscard]] File KeyFile_Open(const KeyFileKind& kind, const std::string& path);

/// Fills `out`; a short read is logged.
[[nodiscard]] bool KeyFile_Read(File& file, MutableBytes out);

/// Returns 0 when the file has this MD5, else -1.
[[nodiscard]] int KeyFile_ValidateHash(std::string_view path, std::span<const uint8_t, kMD5Size> md5);

// Printing

void KeyFile_PrintHead(const char* label, const uuid& id, const std::string& mail);
void KeyFile_PrintHex(const char* label, Bytes bytes);
void KeyFile_PrintFoot();

// The operations that differ only in the record

/// The body of both `_Initialize`.
template <auto Load, class Key>
[[nodiscard]] int KeyFile_Initialize(Key& key, std::string_view id)
{
    key = {};
    if (ComKey probe; ComKey_Initialize(probe) != 0)
        return -1;
    if (id.empty())
        return 0;
    if (!uuid_tryParse(key.id, id))
        return -2;
    return Load(key) == 0 ? 1 : 0;
}

/// The body of both `_InitializePtr`; `failure` is logged with the result of `Initialize`.
template <auto Initialize, class Key>
[[nodiscard]] int KeyFile_InitializePtr(std::string_view id, Owned<Key>& out, const char* failure)
{
    Owned<Key> key = MakeOwned<Key>();
    if (!key)
        return -1;
    const int result = Initialize(*key, id);
    if (result < 0) {
        wrintf(failure, result);
        return -2;
    }
    out = std::move(key);
    return result;
}

/// The byte form of a key, for as long as it is needed. A failure to encode is logged.
class EncodedKey {
public:
    template <class Key>
    EncodedKey(const Key& key, int (*toBytes)(const Key&, MutableBytes), const char* failure)
        : result(toBytes(key, room))
    {
        if (result < 0)
            wrintf(failure, result);
    }

    explicit operator bool() const { return result > 0; }
    Bytes Data() const { return Bytes(room).first(std::max(result, 0)); }

private:
    Secret<kMaxKeyFileSize> room;
    int result;
};

/// Returns 0; -1, with `out` zeroed, when the key could not be encoded.
[[nodiscard]] int KeyFile_GetHash(const EncodedKey& encoded, std::span<uint8_t, kMD5Size> out);

/// Returns 0; -1 when the file cannot be opened; -2 when the key could not be encoded; -3 when writing fails.
[[nodiscard]] int KeyFile_Save(const KeyFileKind& kind, const std::string& path, const EncodedKey& encoded);

/// The codes that one of the two `_ToBuffer` gives for its failures.
struct KeyAppendCodes {
    int full, cannotGrow, notEncoded, cannotAdvance;
};

/// Appends the byte form to the buffer. Returns 0 or one of `codes`.
[[nodiscard]] int KeyFile_Append(const EncodedKey& encoded, Buffer& buffer, size_t* written, KeyAppendCodes codes);

/// The body of both `_FromBuffer`; `failure` is logged with the result of `FromBytes`.
template <auto FromBytes, class Key>
[[nodiscard]] int KeyFile_FromBuffer(Key& key, Buffer& buffer, const char* failure)
{
    const int used = FromBytes(key, buffer.Unread());
    if (used < 0) {
        wrintf(failure, used);
        return -1;
    }
    if (const int result = Buffer_ForwardRead(buffer, used); result != 0) {
        wrintf("Buffer_ForwardRead: %i\r\n", result);
        return -2;
    }
    return 0;
}
