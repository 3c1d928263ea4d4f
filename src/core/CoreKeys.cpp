#include "core/CoreKeys.h"

#include "Libs/FileReplace.h"
#include "Libs/Format.h"
#include "core/apps/OrvaCore.h"
#include "network/cloud/AuthClient.h"
#include "wcom/ComPrivateKey.h"

#include <cerrno>
#include <cstdio>

namespace {

using PassphraseRoom = Secret<kPassphraseLength>;

/// Returns the bytes read; 0 for a file that is missing or empty; -1 for one that cannot be read.
int ReadPassphrase(const std::string& path, PassphraseRoom& room)
{
    File file = File_TryOpen(path, "rb");
    if (!file)
        return errno == ENOENT ? 0 : -1;
    setbuf(file.get(), nullptr); // No copy stays behind in a stream buffer.
    return File_Read(file, room);
}

/// The pass phrase, in `room`. Empty when it can be neither read nor made.
std::string_view ProvidePassphrase(const char* id, PassphraseRoom& room)
{
    const std::string path = Format("%s.pwd", id);
    const int length = ReadPassphrase(path, room);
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

/// Prints `message`, which takes the code, unless `result` is 0.
bool Failed(int result, const char* message)
{
    if (result != 0)
        printf(message, result);
    return result != 0;
}

/// Whether `result`, of the `_InitializePtr` of a key, tells of an empty record. `existing` takes the id.
bool IsVacant(int result, const char* id, const char* existing, const char* failed)
{
    if (result != 1)
        return !Failed(result, failed);
    printf(existing, id);
    return false;
}

int Generate(ComPrivateKey& privateKey, ComPublicKey& publicKey, const char* id, std::string_view passphrase)
{
    // Peers take only the 128-byte signatures of this size.
    if (Failed(ComPrivateKey_Generate(privateKey, ComKey_Size::Bits1024, id, passphrase),
               "ComPrivateKey_Generate failed with error code: %i\r\n"))
        return -4;
    if (!ComPrivateKey_SoftUnlock(privateKey, passphrase)) {
        puts("ComPrivateKey_SoftUnlock failed\r");
        return -5;
    }
    if (Failed(ComPrivateKey_ExportPublicKey(privateKey, publicKey),
               "ComPrivateKey_ExportPublicKey failed with error code: %i\r\n"))
        return -6;

    ComPrivateKey_SetMail(privateKey, "");
    ComPublicKey_SetMail(publicKey, "");
    ComPrivateKey_SoftLock(privateKey);
    return 0;
}

int Save(const ComPrivateKey& privateKey, const ComPublicKey& publicKey)
{
    if (Failed(ComPrivateKey_SaveToFile(privateKey), "ComPrivateKey_SaveToFile failed with error code: %i\r\n"))
        return -7;
    if (Failed(ComPublicKey_SaveToFile(publicKey), "ComPublicKey_SaveToFile failed with error code: %i\r\n")) {
        // The controller runs without a pair, rather than with half of one, until the next start.
        std::ignore = File_Remove(ComPrivateKey_GetPath(privateKey.id.text));
        return -8;
    }
    return 0;
}

} // namespace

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
    if (!IsVacant(ComPrivateKey_InitializePtr(id, privateKey), id, "Private key already exists for ID: %s\r\n",
                  "ComPrivateKey_InitializePtr failed with error code: %i\r\n"))
        return -2;
    Owned<ComPublicKey> publicKey;
    if (!IsVacant(ComPublicKey_InitializePtr(id, publicKey), id, "Public key already exists for ID: %s\r\n",
                  "ComPublicKey_InitializePtr failed with error code: %i\r\n"))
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
    if (File_Exist(ComPublicKey_GetPath(id)))
        return 1;

    printf("Restoring the missing public key of: %s\r\n", id);
    ComPublicKey publicKey;
    if (Failed(ComPrivateKey_ExportPublicKey(privateKey, publicKey),
               "ComPrivateKey_ExportPublicKey failed with error code: %i\r\n"))
        return -1;
    if (Failed(ComPublicKey_SaveToFile(publicKey), "ComPublicKey_SaveToFile failed with error code: %i\r\n"))
        return -2;
    std::ignore = Auth_Client_AddKey(id, Auth_KeyOwner::Own);
    return 0;
}
