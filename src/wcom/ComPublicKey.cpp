#include "wcom/ComPublicKey.h"

#include "Libs/DirReader.h"
#include "Libs/TimeText.h"
#include "wcom/KeyFile.h"

#include <tuple>

namespace {

/// Id, mail length, expiry, key bits, DER length and signature bits.
constexpr size_t kFixedBodySize = kUuidSize + 1 + 8 + 2 + 2 + 2;
constexpr size_t kMaxDerSize = 1024;
constexpr size_t kCopyBufferSize = 1024;
constexpr int kDecodeNoMemory = -6;

/// The DER form of a record's key.
struct PublicDer {
    std::array<uint8_t, kMaxDerSize> room;
    size_t length = 0;

    Bytes Data() const { return Bytes(room).first(length); }
};

bool ExportDer(const ComKey& key, PublicDer& der)
{
    const int result = ComKey_ToBytes(key, ComKey_Type::Public, der.room, der.length);
    if (result != 0)
        wrintf("ComKey_ToBytes(%i): %i\r\n", static_cast<int>(der.room.size()), result);
    return result == 0;
}

/// Empty for an unsigned key.
Bytes SignatureOf(const ComPublicKey& key)
{
    const size_t index = ToUnderlying(key.signSize);
    return Bytes(key.signature).first(index < ComKey_Sign_Size_Value.size() ? ComKey_Sign_Size_Value[index] : 0);
}

bool SizesInRange(const ComPublicKey& key)
{
    return key.keySize != ComKey_Size::None && key.keySize <= ComKey_Size::Bits2048 &&
           key.signSize <= ComKey_Size::Bits2048 && key.mail.size() <= kMaxMailLength;
}

EncodedKey Encode(const ComPublicKey& key)
{
    return {key, ComPublicKey_ToBytes, "ComPublicKey_ToBytes: %i\r\n"};
}

/// Runs `step` on the bytes that the signature covers.
template <class Step>
int ComPublicKey_SignVerify(ComPublicKey& key, Step step)
{
    if (!key.key)
        return -1;
    PublicDer der;
    if (!ExportDer(*key.key, der))
        return -2;

    std::array<uint8_t, kUuidSize + sizeof(uint64_t) + kMaxDerSize> room;
    ByteWriter covered(room);
    covered.Append(key.id.bytes);
    covered.Write<uint64_t>(key.expires);
    covered.Append(der.Data());

    const int result = step(covered.Written());
    if (result == 0)
        key.isSelfSigned = key.signID == key.id;
    return result;
}

int ReadKey(ComPublicKey& key, ByteReader& fields)
{
    key.expires = fields.Read<uint64_t>();
    key.keySize = KeyFile_SizeOfBits(fields.Read<uint16_t>()).value_or(ComKey_Size::None);
    key.derLength = fields.Read<uint16_t>();
    const Bytes der = fields.Take(key.derLength);
    if (!fields.Ok())
        return -3;
    if (key.keySize == ComKey_Size::None)
        return -5;
    if (ComKey_InitializePtr(key.key) != 0)
        return kDecodeNoMemory;
    if (const int result = ComKey_Import(*key.key, der); result != 0) {
        wrintf("ComKey_FromBytes(%u): %i\r\n", key.derLength, result);
        return result == kImportNoKey ? -7 : kDecodeNoMemory;
    }
    return 0;
}

int ReadSignature(ComPublicKey& key, ByteReader& fields)
{
    const std::optional<ComKey_Size> size = KeyFile_SizeOfBits(fields.Read<uint16_t>());
    if (!size)
        return -8;

    key.signSize = *size;
    key.isSigned = key.signSize != ComKey_Size::None;
    if (key.isSigned) {
        uuid_SetData(key.signID, fields.Take(kUuidSize));
        fields.ReadInto(MutableBytes(key.signature).first(SignatureOf(key).size()));
    }
    return fields.Ok() ? 0 : -3;
}

void RemoveBadFile(const std::string& path)
{
    wrintf(File_Remove(path) == 0 ? "File removed: %s\r\n" : "Failed to remove file: %s\r\n", path.c_str());
}

const char* SizeName(ComKey_Size size)
{
    return size <= ComKey_Size::Bits2048 ? ComKey_Size_Pri[ToUnderlying(size)] : "Unknown";
}

void PrintKeySize(ComKey_Size size)
{
    if (size == ComKey_Size::None)
        printf("keySize: NONE\r\n");
    else if (size > ComKey_Size::Bits2048)
        printf("keySize: Unknown\r\n");
    else
        printf("keySize: %sbits\r\n", SizeName(size));
}

const char* TrueOrFalse(bool value)
{
    return value ? "True" : "False";
}

} // namespace

int ComPublicKey_Initialize(ComPublicKey& key, std::string_view id)
{
    return KeyFile_Initialize<ComPublicKey_Load>(key, id);
}

int ComPublicKey_InitializePtr(std::string_view id, Owned<ComPublicKey>& out)
{
    return KeyFile_InitializePtr<ComPublicKey_Initialize>(id, out, "ComPublicKey_Initialize: %i\r\n");
}

bool ComPublicKey_IsValid(const ComPublicKey& key)
{
    return key.key != nullptr;
}

const ComKey* ComPublicKey_GetKey(const ComPublicKey& key)
{
    return key.key.get();
}

int ComPublicKey_SetMail(ComPublicKey& key, std::string_view mail)
{
    return KeyFile_SetMail(key.mail, mail);
}

int ComPublicKey_Copy(ComPublicKey& destination, const ComPublicKey& source)
{
    Buffer buffer;
    if (Buffer_Allocate(buffer, kCopyBufferSize, true) != 0 || ComPublicKey_ToBuffer(source, buffer) != 0)
        return -1;
    return ComPublicKey_FromBuffer(destination, buffer) == 0 ? 0 : -2;
}

int ComPublicKey_Sign(ComPublicKey& key, EpochMs expires, const uuid& signID, const ComKey& signer)
{
    key.expires = expires;
    return ComPublicKey_SignVerify(key, [&](Bytes covered) {
        std::array<uint8_t, kMaxSignatureSize> signature{};
        size_t length = 0;
        if (const int result = ComKey_CreateSignature(signer, covered, signature, length); result != 0) {
            wrintf("ComKey_CreateSignature(%i): %i\r\n", static_cast<int>(covered.size()), result);
            return -3;
        }
        const std::optional<ComKey_Size> size = KeyFile_SizeOfBits(static_cast<uint16_t>(8 * length));
        if (!size)
            return -4;

        key.signature = signature;
        key.signSize = *size;
        key.signID = signID;
        key.isSigned = true;
        key.isVerified = false;
        return 0;
    });
}

int ComPublicKey_Verify(ComPublicKey& key, const ComKey& signer)
{
    return ComPublicKey_SignVerify(key, [&](Bytes covered) {
        if (!key.isSigned)
            return -5;
        if (const int result = ComKey_VerifySignature(signer, covered, SignatureOf(key)); result != 0) {
            wrintf("ComKey_VerifySignature: %i\r\n", result);
            return -6;
        }
        key.isVerified = true;
        return 0;
    });
}

void ComPublicKey_Printf(const char* label, const ComPublicKey& key)
{
    KeyFile_PrintHead(label ? label : "ComPublicKey", key.id, key.mail);
    printf("expires: %s\r\n", ms_time_to_string("%Y-%m-%d", key.expires, TimeZone::UTC));
    PrintKeySize(key.keySize);
    printf("isSigned: %s\r\n", TrueOrFalse(key.isSigned));
    printf("isVerified: %s\r\n", TrueOrFalse(key.isVerified));
    printf("isSelfSigned: %s\r\n", TrueOrFalse(key.isSelfSigned));
    if (key.isSigned) {
        printf("signID: %s\r\n", key.signID.text);
        printf("signSize: %sbits\r\n", SizeName(key.signSize));
        KeyFile_PrintHex("signature: ", SignatureOf(key));
    }
    if (PublicDer der; key.key && ExportDer(*key.key, der))
        KeyFile_PrintHex("Key: ", der.Data());
    else
        printf("Key: NULL\r\n");
    KeyFile_PrintFoot();
}

void ComPublicKey_Dispose(ComPublicKey& key)
{
    key = {};
}

void ComPublicKey_DisposePtr(Owned<ComPublicKey>& key)
{
    DisposePtr<ComPublicKey_Dispose>(key);
}

size_t ComPublicKey_GetBytesSize(const ComPublicKey& key)
{
    const size_t signing = key.isSigned ? kUuidSize + SignatureOf(key).size() : 0;
    return kFixedBodySize + key.mail.size() + key.derLength + signing;
}

int ComPublicKey_ToBytes(const ComPublicKey& key, MutableBytes out)
{
    if (!key.key)
        return -1;
    if (!SizesInRange(key))
        return -2;
    const size_t bodySize = ComPublicKey_GetBytesSize(key);
    const size_t totalSize = bodySize + kKeyEnvelopeSize;
    if (out.size() < totalSize)
        return -3;
    PublicDer der;
    if (!ExportDer(*key.key, der))
        return -4;

    ByteWriter writer(out);
    KeyFile_Begin(writer, bodySize, key.id, key.mail);
    writer.Write<uint64_t>(key.expires);
    writer.Write<uint16_t>(ComKey_Size_Value[ToUnderlying(key.keySize)]);
    writer.Write<uint16_t>(key.derLength);
    writer.Append(der.Data());
    writer.Write<uint16_t>(key.isSigned ? ComKey_Size_Value[ToUnderlying(key.signSize)] : uint16_t{0});
    if (key.isSigned) {
        writer.Append(key.signID.bytes);
        writer.Append(SignatureOf(key));
    }

    const int size = KeyFile_End(ComPublicKeyFile, writer);
    if (!writer.Ok() || std::cmp_not_equal(size, totalSize)) {
        wrintf("resultSize: %i, totalSize: %i\r\n", size, static_cast<int>(totalSize));
        return -5;
    }
    return size;
}

int ComPublicKey_FromBytes(ComPublicKey& key, Bytes in)
{
    KeyFileBody body;
    if (const int result = KeyFile_Unwrap(ComPublicKeyFile, in, body); result != 0)
        return result;

    ComPublicKey read{.id = body.id, .mail = std::string(body.mail)};
    if (const int result = ReadKey(read, body.fields); result != 0)
        return result;
    if (const int result = ReadSignature(read, body.fields); result != 0)
        return result;
    if (read.isSigned && read.signID == read.id)
        std::ignore = ComPublicKey_Verify(read, *read.key); // A mismatch leaves the key usable, and unverified.

    key = std::move(read);
    return body.totalSize;
}

int ComPublicKey_ToBuffer(const ComPublicKey& key, Buffer& buffer, size_t* written)
{
    if (!key.key)
        return -1;
    if (!SizesInRange(key))
        return -2;
    return KeyFile_Append(Encode(key), buffer, written,
                          {.full = -3, .cannotGrow = -4, .notEncoded = -5, .cannotAdvance = -6});
}

int ComPublicKey_FromBuffer(ComPublicKey& key, Buffer& buffer)
{
    return KeyFile_FromBuffer<ComPublicKey_FromBytes>(key, buffer, "ComPublicKey_FromBytes: %i\r\n");
}

int ComPublicKey_GetHash(const ComPublicKey& key, std::span<uint8_t, kMD5Size> out)
{
    return KeyFile_GetHash(Encode(key), out);
}

const char* ComPublicKey_GetPath(std::string_view id)
{
    return KeyFile_GetPath(ComPublicKeyFile, id);
}

int ComPublicKey_LoadFromFile(ComPublicKey& key, std::string_view path)
{
    const std::string name = KeyFile_ChoosePath(ComPublicKeyFile, path, key.id);
    File file = KeyFile_Open(ComPublicKeyFile, name);
    if (!file)
        return -1;
    const int64_t size = File_GetSize(file);
    if (size == 0) {
        wrintf("File size is %i, deleting file!\r\n", 0);
        RemoveBadFile(name);
        return -2;
    }

    std::array<uint8_t, kMaxKeyFileSize> room;
    const MutableBytes content = MutableBytes(room).first(static_cast<size_t>(std::min<uint64_t>(size, room.size())));
    if (!KeyFile_Read(file, content))
        return -4;
    if (const int result = ComPublicKey_FromBytes(key, content); result < 0) {
        wrintf("ComPublicKey_FromBytes: %i\r\n", result);
        if (result != kDecodeNoMemory)
            RemoveBadFile(name);
        return -5;
    }
    return 0;
}

int ComPublicKey_Load(ComPublicKey& key)
{
    return ComPublicKey_LoadFromFile(key);
}

int ComPublicKey_SaveToFile(const ComPublicKey& key, std::string_view path)
{
    return KeyFile_Save(ComPublicKeyFile, KeyFile_ChoosePath(ComPublicKeyFile, path, key.id), Encode(key));
}

int ComPublicKey_Save(const ComPublicKey& key)
{
    return ComPublicKey_SaveToFile(key);
}

int ComPublicKey_GetHashFromFile(std::string_view id, std::span<uint8_t, kMD5Size> out)
{
    return File_Hash(nullptr, ComPublicKey_GetPath(id), out);
}

int ComPublicKey_ValidateHashFromFile(std::string_view id, std::span<const uint8_t, kMD5Size> md5)
{
    return KeyFile_ValidateHash(ComPublicKey_GetPath(id), md5);
}

int ComPublicKey_MailToID(std::string_view mail, uuid& out)
{
    constexpr std::string_view kEnding = ".public";
    for (const DirEntry& entry : FolderListing(kKeyFolder)) {
        if (!entry.isRegular || entry.name.size() <= kEnding.size() || !entry.name.ends_with(kEnding))
            continue;

        wrintf("File name found: %s\r\n", entry.name.c_str());
        ComPublicKey key;
        const int result = ComPublicKey_LoadFromFile(key, entry.path);
        wrintf("ComPublicKey_LoadFromFile: %i\r\n", result);
        if (result != 0)
            continue;

        wrintf("\"%s\" > \"%s\"\r\n", key.mail.c_str(), std::string(mail).c_str());
        if (key.mail == mail) {
            wrintf("ComPublicKey_LoadFromFile(%s): %i\r\n", entry.path.c_str(), result);
            out = key.id;
            return 0;
        }
    }
    return 1;
}
