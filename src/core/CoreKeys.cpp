#include "core/CoreKeys.h"

#include "Libs/File.h"
#include "Libs/FileReplace.h"
#include "Libs/Format.h"
#include "core/apps/OrvaCore.h"
#include "network/cloud/AuthClient.h"
#include "wcom/ComPrivateKey.h"

#include <cstdio>

namespace {

using PassphraseRoom = Secret<kPassphraseLength>;

/// The pass phrase, in `room`. Empty when it can be neither read nor made.
std::string_view ProvidePassphrase(const char* id, PassphraseRoom& room)
{
    const std::string path = ComPrivateKey_GetPassphrasePath(id);
    int length = ComPrivateKey_ReadPassphraseFile(id, room);
    // A folder in its place unlocks nothing: it makes way for a new pass phrase, as at the first start.
    if (length == kPassphraseFileNoFile && File_SetAside(path) == 0)
        length = 0;
    if (length < 0) {
        // The file stays: it may be all that unlocks a key which the auth service still holds.
        printf("Failed to read password from file: %s\r\n", path.c_str());
        return {};
    }

    const std::string_view existing = AsTextUpToNul(Bytes(room).first(static_cast<size_t>(length)));
    if (!existing.empty()) {
        printf("Using existing password from file: %s\r\n", path.c_str());
        return existing;
    }

    ComPrivateKey_GeneratePassphrase({reinterpret_cast<char*>(room.data()), room.size()});
    if (File_Replace(path, room, FileAccess::OwnerOnly) != SaveResult::Ok) {
        printf("Failed to write password to file: %s\r\n", path.c_str());
        return {};
    }
    return AsText(room);
}

bool Failed(const char* function, int result)
{
    if (result != 0)
        printf("%s failed with error code: %i\r\n", function, result);
    return result != 0;
}

/// Whether `result`, of the `_InitializePtr` of a key, tells of an empty record.
bool IsVacant(const char* kind, const char* function, const char* id, int result)
{
    if (result != 1)
        return !Failed(function, result);
    printf("%s key already exists for ID: %s\r\n", kind, id);
    return false;
}

int Generate(ComPrivateKey& privateKey, ComPublicKey& publicKey, const char* id, std::string_view passphrase)
{
    // Peers take only the 128-byte signatures of this size.
    if (Failed("ComPrivateKey_Generate", ComPrivateKey_Generate(privateKey, ComKey_Size::Bits1024, id, passphrase)))
        return -4;
    if (!ComPrivateKey_SoftUnlock(privateKey, passphrase)) {
        puts("ComPrivateKey_SoftUnlock failed\r");
        return -5;
    }
    if (Failed("ComPrivateKey_ExportPublicKey", ComPrivateKey_ExportPublicKey(privateKey, publicKey)))
        return -6;

    ComPrivateKey_SetMail(privateKey, "");
    ComPublicKey_SetMail(publicKey, "");
    ComPrivateKey_SoftLock(privateKey);
    return 0;
}

int Save(const ComPrivateKey& privateKey, const ComPublicKey& publicKey)
{
    if (Failed("ComPrivateKey_SaveToFile", ComPrivateKey_SaveToFile(privateKey)))
        return -7;
    if (Failed("ComPublicKey_SaveToFile", ComPublicKey_SaveToFile(publicKey))) {
        // The controller runs without a pair, rather than with half of one, until the next start.
        std::ignore = File_Remove(ComPrivateKey_GetPath(privateKey.id.text));
        return -8;
    }
    return 0;
}

/// What a start finds of the device's private key.
enum class KeyState { Missing, Usable, Unusable, Unreadable };

/// Loads `key`, whose id is set; a key that loads is usable until it fails to unlock. Only what was read and found
/// wrong condemns it.
KeyState Load(ComPrivateKey& key)
{
    switch (File_GetKind(ComPrivateKey_GetPath(key.id.text))) {
    case FileKind::Missing:
        return KeyState::Missing;
    case FileKind::Other:
        return KeyState::Unusable;
    case FileKind::Unknown:
        return KeyState::Unreadable;
    case FileKind::Regular:
        break;
    }

    const int loaded = ComPrivateKey_Load(key);
    if (loaded == kPrivateKeyFileEmpty || loaded == kPrivateKeyFileUndecodable)
        return KeyState::Unusable;
    return loaded == 0 ? KeyState::Usable : KeyState::Unreadable;
}

KeyState Unlock(ComPrivateKey& key)
{
    const int unlocked = ComPrivateKey_TrySoftUnlock(key);
    if (unlocked == 0)
        return KeyState::Usable;
    return unlocked == kUnlockNothingLearnt ? KeyState::Unreadable : KeyState::Unusable;
}

/// Renames each of `paths` to "<file>.bad", in order, and logs `line` when all are done.
bool SetAside(std::span<const std::string> paths, const std::string& line)
{
    for (const std::string& path : paths)
        if (File_SetAside(path) != 0)
            return false;
    printf("%s\r\n", line.c_str());
    OrvaCore_Log("%s", line.c_str());
    return true;
}

/// Sets the pair and its pass phrase aside. The private key goes last, so that a failure leaves a start that tries
/// again.
bool SetAsidePair(const std::string& id)
{
    const std::string paths[] = {ComPublicKey_GetPath(id), ComPrivateKey_GetPassphrasePath(id),
                                 ComPrivateKey_GetPath(id)};
    return SetAside(paths,
                    Format("The private key of %s cannot be used. The pair is kept as .bad, to make way for a new one",
                           id.c_str()));
}

/// Sets aside a public key that has lost its private one, which is never made again from it. The pass phrase stays,
/// for the new pair.
bool SetAsideOrphan(const std::string& id)
{
    const std::string paths[] = {ComPublicKey_GetPath(id)};
    if (!File_Exist(paths[0]))
        return true;
    return SetAside(
        paths, Format("The private key of %s is missing. Its public key is kept as .bad, to make way for a new pair",
                      id.c_str()));
}

} // namespace

void OrvaCore_ProvideKeys()
{
    const std::string id = ComID_ToString(g_OrvaCore.deviceID);
    Owned<ComPrivateKey> key;
    // Made empty and loaded here, so that the load tells why it fails.
    if (const int made = ComPrivateKey_InitializePtr({}, key); made < 0 || !uuid_tryParse(key->id, id)) {
        // As the load by id would answer: -1 without memory, -2 for an id that is no uuid.
        printf("ComPrivateKey_InitializePtr(%s): %i\r\n", id.c_str(), made < 0 ? made : -2);
        return;
    }
    KeyState state = Load(*key);
    printf("ComPrivateKey_InitializePtr(%s): %i\r\n", id.c_str(), state == KeyState::Usable ? 1 : 0);
    if (state == KeyState::Usable)
        state = Unlock(*key);

    switch (state) {
    case KeyState::Usable:
        std::ignore = OrvaCore_RestorePublicKey(*key);
        return;
    case KeyState::Unreadable:
        printf("The private key of %s cannot be read now. It is kept\r\n", id.c_str());
        return;
    case KeyState::Unusable:
        if (!SetAsidePair(id))
            return; // Printed. Saving a new pair would destroy the damaged one.
        break;
    case KeyState::Missing:
        if (!SetAsideOrphan(id))
            return;
        break;
    }

    OrvaCore_GenerateKeys();
    printf("Auth_Client_AddKey(%s): %i\r\n", id.c_str(), Auth_Client_AddKey(id, Auth_KeyOwner::Own));
}

int OrvaCore_GenerateKeys()
{
    uuid device;
    ComID_ToUUID(g_OrvaCore.deviceID, device);
    const char* id = device.text;

    PassphraseRoom room;
    const std::string_view passphrase = ProvidePassphrase(id, room);
    if (passphrase.empty())
        return -1;

    Owned<ComPrivateKey> privateKey;
    if (!IsVacant("Private", "ComPrivateKey_InitializePtr", id, ComPrivateKey_InitializePtr(id, privateKey)))
        return -2;
    Owned<ComPublicKey> publicKey;
    if (!IsVacant("Public", "ComPublicKey_InitializePtr", id, ComPublicKey_InitializePtr(id, publicKey)))
        return -3;

    if (const int result = Generate(*privateKey, *publicKey, id, passphrase); result != 0)
        return result;
    if (const int result = Save(*privateKey, *publicKey); result != 0)
        return result;

    ComPrivateKey_Printf(nullptr, *privateKey);
    ComPublicKey_Printf(nullptr, *publicKey);
    std::ignore = Auth_Client_AddKey(id, Auth_KeyOwner::Own); // The pair serves without its deposit.
    return 0;
}

int OrvaCore_RestorePublicKey(ComPrivateKey& privateKey)
{
    const char* id = privateKey.id.text;
    const std::string path = ComPublicKey_GetPath(id);
    switch (File_GetKind(path)) {
    case FileKind::Unknown:
        return 1;
    case FileKind::Other:
        if (File_SetAside(path) != 0)
            return -2;
        break;
    case FileKind::Missing:
        break;
    case FileKind::Regular:
        // The load removes a file that is empty or cannot be decoded; one that cannot be read now stays.
        if (ComPublicKey stored; ComPublicKey_Initialize(stored, id) == 1 || File_Exist(path))
            return 1;
        break;
    }

    printf("Restoring the missing public key of: %s\r\n", id);
    ComPublicKey publicKey;
    if (Failed("ComPrivateKey_ExportPublicKey", ComPrivateKey_ExportPublicKey(privateKey, publicKey)))
        return -1;
    if (Failed("ComPublicKey_SaveToFile", ComPublicKey_SaveToFile(publicKey)))
        return -2;
    std::ignore = Auth_Client_AddKey(id, Auth_KeyOwner::Own);
    return 0;
}
