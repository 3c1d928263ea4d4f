#include "wcom/ComPrivateKey.h"

#include "Libs/Encryption/JexRSA.h"
#include "Libs/Format.h"
#include "Libs/Memory.h"
#include "wcom/KeyFile.h"

#include <cerrno>

namespace {

using LockType = ComPrivateKey::LockType;

constexpr int kLockIterations = 1024;
constexpr size_t kMaxPassphraseFileSize = 4096;

/// Id, mail length, lock type, key bits and data length.
constexpr size_t kFixedBodySize = kUuidSize + 1 + 1 + 2 + 2;

/// The longest that an envelope can be. What follows it in a file is never looked at.
constexpr size_t kMaxEnvelopeSize = UINT16_MAX + kKeyEnvelopeSize;

/// A record's data on its way to being replaced.
struct KeyData {
    Secret<ComPrivateKey::kMaxDataSize> room;
    size_t length = 0;

    Bytes Data() const { return Bytes(room).first(length); }
};

enum class UnlockKind { Soft, Hard };

/// How an attempt to unlock ends. `Refused` and `NoPassphrase` say that the key cannot be used with what there is;
/// `NotTried` that nothing was learnt of it.
enum class Unlocking { Done, NoPassphrase, Refused, NotTried };

void Store(ComPrivateKey& key, const KeyData& data, LockType lockType)
{
    key.data = data.room;
    key.dataLength = static_cast<uint16_t>(data.length);
    key.lockType = lockType;
}

bool IsLocked(const ComPrivateKey& key)
{
    return key.lockType != LockType::None;
}

bool SizesInRange(const ComPrivateKey& key)
{
    return key.dataLength <= ComPrivateKey::kMaxDataSize && key.mail.size() <= kMaxMailLength;
}

EncodedKey Encode(const ComPrivateKey& key)
{
    return {key, ComPrivateKey_ToBytes, "ComPrivateKey_ToBytes: %i\r\n"};
}

/// Makes `der` the record's usable key.
Unlocking Import(ComPrivateKey& key, Bytes der)
{
    Owned<ComKey> imported;
    if (const int result = ComKey_InitializePtr(imported); result != 0) {
        wrintf("ComKey_InitializePtr: %i\r\n", result);
        return Unlocking::NotTried;
    }
    if (const int result = ComKey_Import(*imported, der); result != 0) {
        wrintf("ComKey_FromBytes: %i\r\n", result);
        return result == kImportNoKey ? Unlocking::Refused : Unlocking::NotTried;
    }
    key.key = std::move(imported);
    return Unlocking::Done;
}

bool Derive(std::string_view passphrase, Bytes salt, JexAESKey& out)
{
    const int result = Jex_AESKeyGenerateFromPassphrase(passphrase, salt, kLockIterations, out);
    if (result != 0)
        wrintf("Jex_AESKeyGenerateFromPassphrase: %i\r\n", result);
    return result == 0;
}

Unlocking UnlockWith(ComPrivateKey& key, std::string_view passphrase, UnlockKind kind)
{
    JexAESKey aes{.iv = key.iv};
    if (!Derive(passphrase, key.salt, aes))
        return Unlocking::NotTried;

    KeyData der;
    if (const int result = Jex_AESEncryption_QuickDecrypt(aes, key.Data(), der.room, der.length); result != 0) {
        wrintf("Jex_AESEncryption_QuickDecrypt(%i): %i\r\n", key.dataLength, result);
        wrintf("Failed to unlock private key %s!\r\n", key.id.text);
        // -2 and -3 are the data's: a cipher text that is cut, or padding that the pass phrase does not give.
        return result == -2 || result == -3 ? Unlocking::Refused : Unlocking::NotTried;
    }

    // One wrong pass phrase in 256 gets past the padding, so the data is replaced only after the import.
    const Unlocking imported = Import(key, der.Data());
    if (imported == Unlocking::Done && kind == UnlockKind::Hard)
        Store(key, der, LockType::None);
    return imported;
}

Unlocking UnlockFromFile(ComPrivateKey& key, UnlockKind kind)
{
    const std::string path = ComPrivateKey_GetPassphrasePath(key.id.text);
    wrintf("No passphrase provided. Trying to load from password file \"%s\"...\r\n", path.c_str());
    Secret<kMaxPassphraseFileSize> room;
    const int length = ComPrivateKey_ReadPassphraseFile(key.id.text, room);
    const std::string_view content = AsTextUpToNul(Bytes(room).first(static_cast<size_t>(std::max(length, 0))));
    if (content.empty()) {
        wrintf("No passphrase provided and no password file found for private key %s!\r\n", key.id.text);
        return length == kPassphraseFileUnreadable ? Unlocking::NotTried : Unlocking::NoPassphrase;
    }

    // The controller locks its own key with the start of the file; a key from elsewhere may use all of it.
    wrintf("Unlocking from password file \"%s\"...\r\n", path.c_str());
    const Unlocking start = UnlockWith(key, content.substr(0, kPassphraseLength), kind);
    if (start == Unlocking::Done || content.size() <= kPassphraseLength)
        return start;
    const Unlocking whole = UnlockWith(key, content, kind);
    // Only two refusals condemn the key: a try that learnt nothing leaves the whole file unproven.
    return whole == Unlocking::Refused && start == Unlocking::NotTried ? Unlocking::NotTried : whole;
}

Unlocking LoadUsableKey(ComPrivateKey& key, std::string_view passphrase, UnlockKind kind)
{
    if (!IsLocked(key))
        return Import(key, key.Data());
    if (passphrase.empty())
        return UnlockFromFile(key, kind);
    wrintf("Unlocking private key %s from passphrase...\r\n", key.id.text);
    return UnlockWith(key, passphrase, kind);
}

Unlocking Unlock(ComPrivateKey& key, std::string_view passphrase, UnlockKind kind)
{
    wrintf("Unlocking private key %s...\r\n", key.id.text);
    if (key.key && (kind == UnlockKind::Soft || !IsLocked(key)))
        return Unlocking::Done;

    key.key.reset();
    const Unlocking result = LoadUsableKey(key, passphrase, kind);
    if (result == Unlocking::Done)
        printf("Private key %s unlocked!\r\n", key.id.text);
    return result;
}

const ComKey* UsableKey(ComPrivateKey& key, Unlocking result)
{
    return result == Unlocking::Done ? key.key.get() : nullptr;
}

int ReadFields(ComPrivateKey& key, ByteReader& fields)
{
    key.lockType = fields.Read<LockType>();
    key.keySize = KeyFile_SizeOfBits(fields.Read<uint16_t>()).value_or(ComKey_Size::None);
    key.dataLength = fields.Read<uint16_t>();
    if (!fields.Ok())
        return -3;
    if (key.keySize == ComKey_Size::None)
        return -5;
    if (key.dataLength > ComPrivateKey::kMaxDataSize)
        return -6;

    fields.ReadInto(MutableBytes(key.data).first(key.dataLength));
    if (IsLocked(key)) {
        fields.ReadInto(key.iv);
        fields.ReadInto(key.salt);
    }
    return fields.Ok() ? 0 : -3;
}

int DecodeFile(ComPrivateKey& key, File& file, MutableBytes room)
{
    if (!KeyFile_Read(file, room))
        return kPrivateKeyFileShortRead;
    if (const int result = ComPrivateKey_FromBytes(key, room); result < 0) {
        wrintf("ComPrivateKey_FromBytes: %i\r\n", result);
        return result == kPrivateKeyNothingLearnt ? kPrivateKeyFileNoMemory : kPrivateKeyFileUndecodable;
    }
    return 0;
}

} // namespace

int ComPrivateKey_Initialize(ComPrivateKey& key, std::string_view id)
{
    return KeyFile_Initialize<ComPrivateKey_Load>(key, id);
}

int ComPrivateKey_InitializePtr(std::string_view id, Owned<ComPrivateKey>& out)
{
    return KeyFile_InitializePtr<ComPrivateKey_Initialize>(id, out, "ComPrivateKey_Initialize: %i\r\n");
}

bool ComPrivateKey_IsValid(const ComPrivateKey& key)
{
    return key.keySize == ComKey_Size::Bits1024 || key.keySize == ComKey_Size::Bits2048;
}

bool ComPrivateKey_IsUnlocked(const ComPrivateKey& key)
{
    return key.key != nullptr;
}

int ComPrivateKey_SetMail(ComPrivateKey& key, std::string_view mail)
{
    return KeyFile_SetMail(key.mail, mail);
}

void ComPrivateKey_GeneratePassphrase(std::span<char> out)
{
    constexpr uint32_t kCharactersInUse = ComPrivateKey_CharacterSet.size() - 1;
    s_read_Jex_ChosenRandomFunc({reinterpret_cast<uint8_t*>(out.data()), out.size()});
    for (char& character : out)
        character =
            ComPrivateKey_CharacterSet[static_cast<uint32_t>(static_cast<int8_t>(character)) % kCharactersInUse];
}

int ComPrivateKey_Generate(ComPrivateKey& key, ComKey_Size size, std::string_view id, std::string_view passphrase)
{
    ComPrivateKey made{.id = key.id, .mail = key.mail, .keySize = size};
    if (size > ComKey_Size::Bits2048 || (!id.empty() && !uuid_tryParse(made.id, id)))
        return -1;
    if (id.empty() && uuid_IsEmpty(made.id))
        uuid_Generate(made.id);

    if (ComKey_InitializePtr(made.key) != 0)
        return -2;
    if (ComKey_Generate(*made.key, size) != 0)
        return -3;
    KeyData der;
    if (ComKey_ToBytes(*made.key, ComKey_Type::Private, der.room, der.length) != 0)
        return -4;
    Store(made, der, LockType::None);

    if (const int result = passphrase.empty() ? 0 : ComPrivateKey_Lock(made, passphrase); result != 0) {
        wrintf("ComPrivateKey_Lock: %i\r\n", result);
        return -5;
    }
    key = std::move(made);
    return 0;
}

int ComPrivateKey_ExportPublicKey(ComPrivateKey& key, ComPublicKey& out)
{
    const ComKey* usable = ComPrivateKey_SoftUnlock(key);
    printf("ComPrivateKey_SoftUnlock: %p\r\n", static_cast<const void*>(usable));
    if (!usable)
        return -1;

    KeyData der;
    if (const int result = ComKey_ToBytes(*usable, ComKey_Type::Public, der.room, der.length); result != 0) {
        wrintf("ComKey_Export: %i\r\n", result);
        return -2;
    }
    Owned<ComKey> half;
    if (ComKey_InitializePtr(half) != 0)
        return -3;
    if (ComKey_FromBytes(*half, der.Data()) != 0)
        return -4;

    out.id = key.id;
    out.keySize = key.keySize;
    out.derLength = static_cast<uint16_t>(der.length);
    out.key = std::move(half);
    return 0;
}

void ComPrivateKey_Printf(const char* label, const ComPrivateKey& key)
{
    KeyFile_PrintHead(label ? label : "ComPrivateKey", key.id, key.mail);
    if (key.dataLength == 0)
        printf("key: NO KEY!\r\n");
    else if (key.lockType == LockType::None)
        printf("lock_type: None\r\n");
    else if (key.lockType == LockType::AES_256_CBC) {
        printf("lock_type: AES_256_CBC\r\n");
        KeyFile_PrintHex("IV: ", key.iv);
        KeyFile_PrintHex("Salt: ", key.salt);
        KeyFile_PrintHex("Key (encrypted): ", key.Data());
    } else
        printf("lock_type: Unknown!\r\n");
    KeyFile_PrintFoot();
}

void ComPrivateKey_Dispose(ComPrivateKey& key)
{
    key = {};
}

void ComPrivateKey_DisposePtr(Owned<ComPrivateKey>& key)
{
    DisposePtr<ComPrivateKey_Dispose>(key);
}

int ComPrivateKey_Lock(ComPrivateKey& key, std::string_view passphrase)
{
    if (IsLocked(key))
        return -1;
    if (!key.key)
        return -2;

    JexAESKey aes;
    s_read_Jex_ChosenRandomFunc(key.salt);
    if (!Derive(passphrase, key.salt, aes))
        return -3;
    s_read_Jex_ChosenRandomFunc(aes.iv);

    KeyData locked;
    if (const int result = Jex_AESEncryption_QuickEncrypt(aes, key.Data(), locked.room, locked.length); result != 0) {
        wrintf("Jex_AESEncryption_QuickEncrypt(%i): %i\r\n", key.dataLength, result);
        return -5;
    }
    Store(key, locked, LockType::AES_256_CBC);
    key.iv = aes.iv;
    key.key.reset();
    return 0;
}

const ComKey* ComPrivateKey_SoftUnlock(ComPrivateKey& key, std::string_view passphrase)
{
    return UsableKey(key, Unlock(key, passphrase, UnlockKind::Soft));
}

int ComPrivateKey_TrySoftUnlock(ComPrivateKey& key, std::string_view passphrase)
{
    switch (Unlock(key, passphrase, UnlockKind::Soft)) {
    case Unlocking::Done:
        return 0;
    case Unlocking::NoPassphrase:
        return kUnlockNoPassphrase;
    case Unlocking::Refused:
        return kUnlockRefused;
    case Unlocking::NotTried:
        break;
    }
    return kUnlockNothingLearnt;
}

const ComKey* ComPrivateKey_Unlock(ComPrivateKey& key, std::string_view passphrase)
{
    return UsableKey(key, Unlock(key, passphrase, UnlockKind::Hard));
}

std::string ComPrivateKey_GetPassphrasePath(std::string_view id)
{
    return Format("%s.pwd", std::string(id).c_str());
}

int ComPrivateKey_ReadPassphraseFile(std::string_view id, MutableBytes room)
{
    const std::string path = ComPrivateKey_GetPassphrasePath(id);
    // Looked at before it is opened: opening a pipe would wait for a writer.
    switch (File_GetKind(path)) {
    case FileKind::Missing:
        return 0;
    case FileKind::Other:
        return kPassphraseFileNoFile;
    case FileKind::Unknown:
        return kPassphraseFileUnreadable;
    case FileKind::Regular:
        break;
    }
    File file = File_TryOpen(path, "rb");
    if (!file)
        return errno == ENOENT ? 0 : kPassphraseFileUnreadable;
    setbuf(file.get(), nullptr); // No copy stays behind in a stream buffer.
    return File_Read(file, room);
}

void ComPrivateKey_SoftLock(ComPrivateKey& key)
{
    key.key.reset();
}

size_t ComPrivateKey_GetBytesSize(const ComPrivateKey& key)
{
    const size_t lock = IsLocked(key) ? key.iv.size() + key.salt.size() : 0;
    return kFixedBodySize + key.mail.size() + key.dataLength + lock;
}

int ComPrivateKey_ToBytes(const ComPrivateKey& key, MutableBytes out)
{
    if (!ComPrivateKey_IsValid(key))
        return -1;
    if (!SizesInRange(key))
        return -2;
    const size_t bodySize = ComPrivateKey_GetBytesSize(key);
    const size_t totalSize = bodySize + kKeyEnvelopeSize;
    if (out.size() < totalSize)
        return -3;

    ByteWriter writer(out);
    KeyFile_Begin(writer, bodySize, key.id, key.mail);
    writer.Write<LockType>(key.lockType);
    writer.Write<uint16_t>(ComKey_Size_Value[ToUnderlying(key.keySize)]);
    writer.Write<uint16_t>(key.dataLength);
    writer.Append(key.Data());
    if (IsLocked(key)) {
        writer.Append(key.iv);
        writer.Append(key.salt);
    }

    const int size = KeyFile_End(ComPrivateKeyFile, writer);
    if (std::cmp_not_equal(size, totalSize)) {
        wrintf("resultSize: %i, dataSize: %i\r\n", size, static_cast<int>(totalSize));
        return -4;
    }
    return size;
}

int ComPrivateKey_FromBytes(ComPrivateKey& key, Bytes in)
{
    KeyFileBody body;
    if (const int result = KeyFile_Unwrap(ComPrivateKeyFile, in, body); result != 0) {
        if (result == -2)
            printf("ComPrivateKey_FromBytes: version read = %u current = %u\r\n", in.front(), kKeyFileVersion);
        return result;
    }

    ComPrivateKey read{.id = body.id, .mail = std::string(body.mail)};
    if (const int result = ReadFields(read, body.fields); result != 0)
        return result;
    if (!IsLocked(read))
        switch (Import(read, read.Data())) {
        case Unlocking::Done:
            break;
        case Unlocking::NotTried:
            return kPrivateKeyNothingLearnt;
        default:
            return -7;
        }

    key = std::move(read);
    return body.totalSize;
}

int ComPrivateKey_ToBuffer(const ComPrivateKey& key, Buffer& buffer, size_t* written)
{
    if (!SizesInRange(key))
        return -1;
    return KeyFile_Append(Encode(key), buffer, written,
                          {.full = -2, .cannotGrow = -3, .notEncoded = -5, .cannotAdvance = -6});
}

int ComPrivateKey_FromBuffer(ComPrivateKey& key, Buffer& buffer)
{
    return KeyFile_FromBuffer<ComPrivateKey_FromBytes>(key, buffer, "ComPrivateKey_FromBytes: %i\r\n");
}

int ComPrivateKey_GetHash(const ComPrivateKey& key, std::span<uint8_t, kMD5Size> out)
{
    return KeyFile_GetHash(Encode(key), out);
}

const char* ComPrivateKey_GetPath(std::string_view id)
{
    return KeyFile_GetPath(ComPrivateKeyFile, id);
}

int ComPrivateKey_LoadFromFile(ComPrivateKey& key, std::string_view path)
{
    File file = KeyFile_Open(ComPrivateKeyFile, KeyFile_ChoosePath(ComPrivateKeyFile, path, key.id));
    if (!file)
        return -1;
    const int64_t size = File_GetSize(file);
    if (size <= 0) {
        wrintf("File_GetSize: %i\r\n", static_cast<int>(size));
        // A size that cannot be learnt says nothing of the bytes.
        return size == 0 ? kPrivateKeyFileEmpty : kPrivateKeyFileShortRead;
    }

    Buffer content;
    if (Buffer_Allocate(content, static_cast<size_t>(std::min<int64_t>(size, kMaxEnvelopeSize)), false) != 0)
        return kPrivateKeyFileNoMemory;
    const int result = DecodeFile(key, file, content.Room());
    Wipe(content.Room());
    return result;
}

int ComPrivateKey_Load(ComPrivateKey& key)
{
    return ComPrivateKey_LoadFromFile(key);
}

int ComPrivateKey_SaveToFile(const ComPrivateKey& key, std::string_view path)
{
    return KeyFile_Save(ComPrivateKeyFile, KeyFile_ChoosePath(ComPrivateKeyFile, path, key.id), Encode(key));
}

int ComPrivateKey_Save(const ComPrivateKey& key)
{
    return ComPrivateKey_SaveToFile(key);
}

int ComPrivateKey_GetHashFromFile(std::string_view id, std::span<uint8_t, kMD5Size> out)
{
    return File_Hash(nullptr, ComPrivateKey_GetPath(id), out);
}

int ComPrivateKey_ValidateHashFromFile(std::string_view id, std::span<const uint8_t, kMD5Size> md5)
{
    return KeyFile_ValidateHash(ComPrivateKey_GetPath(id), md5);
}
