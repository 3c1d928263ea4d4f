#include "network/cloud/AuthClientKey.h"

#include "Libs/Log.h"
#include "network/cloud/AuthClient.h"

namespace {

using State = Auth_ClientKey::State;

constexpr uint64_t kRequestTimeoutMs = 4000;
constexpr int kRequestTries = 4;
constexpr uint8_t kGetKeyVersion = 2;
constexpr uint8_t kSetKeyVersion = 1;

enum class ReplyVersion : uint8_t {
    BothKeys = 1,    ///< The private key, then the public one.
    FlaggedKeys = 2, ///< Before each of them a byte tells whether it is there.
};

/// Any other code means that the service has no matching key.
enum class ReplyCode : int8_t { KeysFollow = 0, InStep = 1 };

bool HasPair(const Auth_ClientKey& key)
{
    return ComPrivateKey_IsValid(*key.privateKey) && ComPublicKey_IsValid(*key.publicKey);
}

/// Version, id, and whether there is a pair; for a pair, its two flags and the digests of its two files.
bool WriteGetKey(const Auth_ClientKey& key, Buffer& body)
{
    std::array<uint8_t, 1 + kUuidSize + 3 + 2 * kMD5Size> room;
    ByteWriter writer(room);
    writer.Write<uint8_t>(kGetKeyVersion);
    writer.Append(key.id.bytes);
    writer.Write<uint8_t>(HasPair(key));
    if (HasPair(key)) {
        MD5Digest privateDigest, publicDigest;
        if (ComPrivateKey_GetHash(*key.privateKey, privateDigest) != 0 ||
            ComPublicKey_GetHash(*key.publicKey, publicDigest) != 0)
            return false;
        writer.Write<uint8_t>(key.publicKey->isSigned);
        writer.Write<uint8_t>(key.publicKey->isSelfSigned);
        writer.Append(privateDigest);
        writer.Append(publicDigest);
    }
    return Buffer_AddBuffer(body, writer.Written()) == 0;
}

bool WriteSetKey(const Auth_ClientKey& key, Buffer& body)
{
    return Buffer_AddUInt8(body, kSetKeyVersion) == 0 && ComPrivateKey_ToBuffer(*key.privateKey, body) == 0 &&
           ComPublicKey_ToBuffer(*key.publicKey, body) == 0;
}

/// Sends on the encrypted session or not at all.
bool Request(const Auth_ClientKey& key, const char* method, bool (*write)(const Auth_ClientKey&, Buffer&),
             ComMessageCallback callback)
{
    wComSession* session = key.client->encryptedSession;
    ComMessage* message = nullptr;
    if (!session ||
        wComSession_CreateMessage(*session, {}, ComMessage_Type::Request, method, kComBodyExpandable, message) != 0)
        return false;
    if (!write(key, message->body)) {
        wComSession_DestroyMessage(*session, *message);
        return false;
    }
    return wComSession_SendOrDestroy(*session, *message, kRequestTimeoutMs, kRequestTries, callback) == 0;
}

/// The two kinds of key, for what treats them alike.
template <class Key>
struct KeyKind {
    const char* name;
    int (*fromBuffer)(Key&, Buffer&);
    int (*save)(const Key&);
    int (*getHash)(const Key&, std::span<uint8_t, kMD5Size>);
    int (*compareFile)(std::string_view id, std::span<const uint8_t, kMD5Size>);
    void (*print)(const char*, const Key&);
};

constexpr KeyKind<ComPrivateKey> kPrivate{
    "ComPrivateKey",       ComPrivateKey_FromBuffer,           ComPrivateKey_Save,
    ComPrivateKey_GetHash, ComPrivateKey_ValidateHashFromFile, ComPrivateKey_Printf};
constexpr KeyKind<ComPublicKey> kPublic{"ComPublicKey",       ComPublicKey_FromBuffer,           ComPublicKey_Save,
                                        ComPublicKey_GetHash, ComPublicKey_ValidateHashFromFile, ComPublicKey_Printf};

/// Reads the reply's next key, if it has one. False when that is damaged, or another device's: the id inside a key
/// names the file that it is saved to.
template <class Key>
bool ReadKey(const KeyKind<Key>& kind, Buffer& body, ReplyVersion version, const uuid& wanted, std::optional<Key>& out)
{
    uint8_t present = 1;
    if (version == ReplyVersion::FlaggedKeys && Buffer_ReadUInt8(body, present) != 0)
        return false;
    if (!present)
        return true;

    if (const int result = kind.fromBuffer(out.emplace(), body); result != 0) {
        wrintf("%s_FromBuffer: %i", kind.name, result);
        return false;
    }
    if (out->id != wanted)
        wrintf("Refused the key of %s, sent for %s", out->id.text, wanted.text);
    return out->id == wanted;
}

/// A peer's key comes again with every poll, and writing it each time would wear out the flash.
template <class Key>
bool IsOnDisk(const KeyKind<Key>& kind, const Key& key)
{
    MD5Digest digest;
    return kind.getHash(key, digest) == 0 && kind.compareFile(key.id.text, digest) == 0;
}

/// The held key is replaced only once the new one is on disk, so after a failure the service sends it again.
template <class Key>
bool StoreKey(const KeyKind<Key>& kind, Key& received, Key& held)
{
    const int result = IsOnDisk(kind, received) ? 0 : kind.save(received);
    if (result != 0 || std::is_same_v<Key, ComPublicKey>)
        wrintf("%s_Save: %i", kind.name, result);
    if (result != 0)
        return false;
    held = std::move(received);
    kind.print(nullptr, held);
    return true;
}

/// Both are read before either is stored: half of a new pair would spoil the old one.
void TakeKeys(Auth_ClientKey& key, Buffer& body, ReplyVersion version)
{
    std::optional<ComPrivateKey> privateKey;
    std::optional<ComPublicKey> publicKey;
    if (!ReadKey(kPrivate, body, version, key.id, privateKey) || !ReadKey(kPublic, body, version, key.id, publicKey))
        return;
    if (privateKey && !StoreKey(kPrivate, *privateKey, *key.privateKey))
        return;
    if (publicKey)
        StoreKey(kPublic, *publicKey, *key.publicKey);
}

void ReadReply(Auth_ClientKey& key, Buffer& body)
{
    ReplyVersion version{};
    if (Buffer_Read(body, version) != 0 || version < ReplyVersion::BothKeys || version > ReplyVersion::FlaggedKeys) {
        wrintf("Received unknown response version! > %u", ToUnderlying(version));
        return;
    }
    ReplyCode code{};
    if (Buffer_Read(body, code) != 0 || code == ReplyCode::InStep)
        return;
    if (code == ReplyCode::KeysFollow) {
        TakeKeys(key, body, version);
        return;
    }

    wrintf("Auth_ClientKet_GetKey_Callback: server response code = %i", ToUnderlying(code));
    if (key.owner == Auth_KeyOwner::Own && HasPair(key) &&
        Request(key, "SetKey", WriteSetKey, Bind<Auth_ClientKet_SetKey_Callback>(key)))
        key.state = State::SetKeyPending;
}

/// The other request may be pending by now, and then keeps its state.
void EndRequest(Auth_ClientKey& key, State pending, MonotonicMs now)
{
    key.lastRequest = now;
    if (key.state == pending)
        key.state = State::Idle;
}

} // namespace

Auth_ClientKey::~Auth_ClientKey()
{
    Auth_ClientKey_Dispose(*this);
}

int Auth_ClientKey_Initialize(Auth_ClientKey& key, Auth_Client& client, std::string_view id, Auth_KeyOwner owner)
{
    wrintf("Auth_ClientKey_Initialize: %.*s", PRINTF_VIEW(id));
    if (!uuid_tryParse(key.id, id))
        return -1;
    key.client = &client;
    key.owner = owner;

    if (const int result = ComPrivateKey_InitializePtr(key.id.text, key.privateKey); result < 0) {
        wrintf("ComPrivateKey_InitializePtr: %i", result);
        return -1;
    }
    if (const int result = ComPublicKey_InitializePtr(key.id.text, key.publicKey); result < 0) {
        wrintf("ComPublicKey_InitializePtr: %i", result);
        return -2;
    }
    ComPrivateKey_Printf(nullptr, *key.privateKey);
    ComPublicKey_Printf(nullptr, *key.publicKey);
    return 0;
}

int Auth_ClientKey_InitializePtr(Auth_Client& client, std::string_view id, Auth_KeyOwner owner,
                                 Owned<Auth_ClientKey>& out)
{
    return InitializePtr<Auth_ClientKey_Initialize>(out, client, id, owner);
}

void Auth_ClientKey_Work(Auth_ClientKey& key, MonotonicMs now)
{
    const bool due = key.lastRequest == 0 || now >= key.lastRequest + key.intervalMs;
    if (key.state != State::Idle || !due || !key.client->encryptedSession)
        return;
    key.lastRequest = now;
    if (Request(key, "GetKey", WriteGetKey, Bind<Auth_ClientKet_GetKey_Callback>(key)))
        key.state = State::GetKeyPending;
}

int Auth_ClientKey_Delete(const Auth_ClientKey& key)
{
    const bool publicRemoved = File_Remove(ComPublicKey_GetPath(key.id.text)) == 0;
    const bool privateRemoved = File_Remove(ComPrivateKey_GetPath(key.id.text)) == 0;
    if (!publicRemoved)
        return -1;
    return privateRemoved ? 0 : -2;
}

void Auth_ClientKey_Dispose(Auth_ClientKey& key)
{
    // Through the device, since a request may outlive the session that it was sent on.
    const Auth_Client* client = std::exchange(key.client, nullptr);
    if (client && client->network && client->network->device)
        wComDevice_RemoveCallbacks(*client->network->device, &key);
    key.privateKey.reset();
    key.publicKey.reset();
}

void Auth_ClientKey_DisposePtr(Owned<Auth_ClientKey>& key)
{
    DisposePtr<Auth_ClientKey_Dispose>(key);
}

int Auth_ClientKet_GetKey_Callback(Auth_ClientKey& key, ComMessage_Event event, ComMessage&, ComMessage* reply,
                                   MonotonicMs now)
{
    if (event == ComMessage_Event::Response) {
        if (!reply->crypto.aesDecrypted)
            return kComRequestKeepWaiting;
        ReadReply(key, reply->body);
    } else if (event == ComMessage_Event::Removed) {
        EndRequest(key, State::GetKeyPending, now);
    }
    return 0;
}

int Auth_ClientKet_SetKey_Callback(Auth_ClientKey& key, ComMessage_Event event, ComMessage&, ComMessage*,
                                   MonotonicMs now)
{
    if (event == ComMessage_Event::Removed)
        EndRequest(key, State::SetKeyPending, now);
    return 0;
}
