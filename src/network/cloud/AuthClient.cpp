#include "network/cloud/AuthClient.h"

#include "Libs/Folder.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/OutsideServices.h"
#include "network/URLSecrets.h"
#include "network/cloud/CloudClient.h"
#include "wcom/KeyFile.h"

Owned<Auth_Client> g_AuthClient;

namespace {

constexpr const char* kNetworkID = "UUID(d1a199ae-22d0-47fa-bcff-130f29a76cd4)";
constexpr const char* kServiceID = "UUID(53455256-0000-0000-0000-ff2a05746b16)";

constexpr uint64_t kStepMs = 1000;
constexpr uint64_t kDownloadTimeoutMs = 5000;
constexpr uint64_t kMessageTimeoutMs = 4000;
constexpr int kPublicKeyTries = 4;
constexpr uint8_t kBodyVersion = 1;

// Nothing depends on how these three messages fare.
int Ignore(ComMessage_Event, ComMessage&, ComMessage*, MonotonicMs)
{
    return 0;
}
constexpr auto Auth_Client_SetPublicKey_Callback = Bind<Ignore>();
constexpr auto Auth_Client_SendNotification_Callback = Bind<Ignore>();
constexpr auto Auth_Client_SendMail_Callback = Bind<Ignore>();

/// Downloads the service's key unless it is here or on its way.
void EnsureServiceKey(Auth_Client& client)
{
    ComValueText id;
    const std::string path = ComPublicKey_GetPath(ComValue_ToString_ex(client.serviceID, id));
    if (File_Exist(path)) {
        printf("Public key file already exists: %s\r\n", path.c_str());
        return;
    }
    if (client.serviceKeyDownload)
        return;

    const std::string& url = g_OutsideServices.authKeyUrl;
    if (!SimpleHTTPClient_IsSecure(url)) {
        wrintf("The auth service's key is not fetched from %s: that is not https", URL_MaskSecrets(url).c_str());
        return;
    }
    // A failure is printed, and the next key that is added tries again.
    (void)SimpleHTTPClient_DOWNLOAD({.url = url, .callback = {}, .timeout = kDownloadTimeoutMs, .path = path},
                                    &client.serviceKeyDownload);
}

Auth_ClientKey* FindKey(const Auth_Client& client, std::string_view deviceID)
{
    uuid id;
    if (!uuid_tryParse(id, deviceID))
        return nullptr;
    return LinkedList_Find(client.keys, [&id](const Auth_ClientKey& key) { return key.id == id; });
}

bool IsAwaited(const Auth_ClientKey& key)
{
    return key.owner == Auth_KeyOwner::Peer && !ComPublicKey_IsValid(*key.publicKey);
}

/// Without this, made-up signers would fill the memory, and their requests the transport's queue.
void MakeRoomForAwaitedKey(Auth_Client& client)
{
    int awaited = 0;
    for (const Auth_ClientKey& key : client.keys)
        awaited += IsAwaited(key);
    if (awaited >= Auth_Client::kMaxAwaitedKeys)
        LinkedList_Remove(client.keys, LinkedList_Find(client.keys, IsAwaited));
}

Auth_ClientKey* NewKey(Auth_Client& client, std::string_view deviceID, Auth_KeyOwner owner)
{
    Owned<Auth_ClientKey> key;
    if (const int result = Auth_ClientKey_InitializePtr(client, deviceID, owner, key); result != 0) {
        wrintf("Auth_ClientKey_InitializePtr: %i", result);
        return nullptr;
    }
    if (IsAwaited(*key))
        MakeRoomForAwaitedKey(client);
    return LinkedList_AddLast(client.keys, std::move(key)) == 0 ? LinkedList_GetLast(client.keys) : nullptr;
}

const ComPublicKey* PeerKey(const uuid& id)
{
    Auth_ClientKey* key = nullptr;
    return Auth_Client_AddKey(id.text, Auth_KeyOwner::Peer, &key) == 0 ? key->publicKey.get() : nullptr;
}

wComSession* SessionOf(const Auth_Client& client)
{
    return client.session ? client.session->session.Get() : nullptr;
}

void CloseSession(Auth_Client& client)
{
    if (wComSession* session = SessionOf(client))
        EventHooks_Unhook(session->hooks, client.hook);
    client.encryptedSession = nullptr;
    if (client.network && client.session)
        CloudClientNetwork_CloseSession(*client.network, *client.session);
}

void OpenSession(Auth_Client& client)
{
    CloseSession(client);
    if (CloudClientNetwork_OpenSession(*client.network, ComValue::String("Auth"), {}, client.serviceID,
                                       client.session) != 0)
        return;

    wComSession& session = *SessionOf(client);
    client.hook = EventHooks_Hook(session.hooks, Bind<Auth_Client_SessionEvent>(client));
    if (!client.hook)
        CloseSession(client);
    else if (const int result = wComSession_Encrypt(session); result != 0)
        wrintf("wComSession_Encrypt: %i", result);
}

void Connect(Auth_Client& client)
{
    if (!client.network) {
        if (const int result = CloudClient_NewNetwork(nullptr, client.networkID, client.network); result != 0) {
            wrintf("CloudClient_NewNetwork: %i", result);
            return;
        }
    }
    if (!SessionOf(client))
        OpenSession(client);
}

struct Outgoing {
    ComMessage_Type type;
    const char* method;
    int tries;
    ComMessageCallback callback;
};

/// `fill` appends what follows the version byte, and tells whether it could. Returns as `Auth_Client_SendMail`.
template <class Fill>
int Send(Auth_Client* client, const Outgoing& outgoing, Fill fill)
{
    if (!client || !client->network)
        return -1;
    wComSession* session = SessionOf(*client);
    if (!session)
        return -2;

    ComMessage* message = nullptr;
    if (wComSession_CreateMessage(*session, {}, outgoing.type, outgoing.method, kComBodyExpandable, message) != 0)
        return -3;
    if (Buffer_AddUInt8(message->body, kBodyVersion) != 0 || !fill(message->body)) {
        wComSession_DestroyMessage(*session, *message);
        return -3;
    }
    const int sent =
        wComSession_SendOrDestroy(*session, *message, kMessageTimeoutMs, outgoing.tries, outgoing.callback);
    return sent == 0 ? 0 : -4;
}

bool AddTexts(Buffer& body, std::initializer_list<std::string_view> texts)
{
    return std::ranges::all_of(texts, [&body](std::string_view text) { return Buffer_AddString(body, text) == 0; });
}

void SendPublicKey(Auth_Client& client, const wComSession& session)
{
    const wComDevice* device = session.device;
    wrintf("Remote auth server wants this device public key. (%s)",
           device ? ComValue_ToString(device->deviceID) : "NULL");
    if (!device || !device->publicKey) {
        wrintf("Warning! Remote auth server wants this device public key, but we do not have it!");
        return;
    }

    const Outgoing outgoing{ComMessage_Type::Confirmed, "SetPublicKey", kPublicKeyTries,
                            Auth_Client_SetPublicKey_Callback};
    const auto addKey = [device](Buffer& body) { return ComPublicKey_ToBuffer(*device->publicKey, body) == 0; };
    if (Send(&client, outgoing, addKey) != 0)
        return;
    wrintf("Auth_Client_SessionEvent: Sent public key to remote auth server.");
    client.nextStep = SystemMonotonicMS() + kMessageTimeoutMs;
}

} // namespace

Auth_Client::~Auth_Client()
{
    Auth_Client_Dispose(*this);
}

int Auth_Client_InitializeGlobal()
{
    if (g_AuthClient)
        return 0;
    const int result = Auth_Client_InitializePtr(g_AuthClient);
    if (result == 0)
        g_wComHooks.publicKey = Bind<PeerKey>();
    return result;
}

void Auth_Client_DisposeGlobal()
{
    if (!g_AuthClient)
        return;
    g_wComHooks.publicKey = {};
    Auth_Client_DisposePtr(g_AuthClient);
}

int Auth_Client_Initialize(Auth_Client& client)
{
    if (Folder_Create(kKeyFolder) < 0 || ComValue_Parse(kNetworkID, &client.networkID) < 0 ||
        ComValue_Parse(kServiceID, &client.serviceID) < 0)
        return -1;
    EnsureServiceKey(client);
    client.task = StateMachineWorker_CreateTask<Auth_Client_Work>(client, "Auth_Client");
    return client.task ? 0 : -1;
}

int Auth_Client_InitializePtr(Owned<Auth_Client>& out)
{
    Owned<Auth_Client> client = MakeOwned<Auth_Client>();
    if (!client)
        return -1;
    wrintf("Auth_Client_InitializePtr(%p)", static_cast<void*>(client.get()));
    if (const int result = Auth_Client_Initialize(*client); result != 0) {
        wrintf("Auth_Client_Initialize: %i", result);
        return -2;
    }
    out = std::move(client);
    return 0;
}

void Auth_Client_Dispose(Auth_Client& client)
{
    if (std::exchange(client.disposing, true))
        return;
    LinkedList_Dispose(client.keys);
    CloseSession(client);
    if (client.network)
        CloudClient_RemoveNetwork(nullptr, client.network);
    client.task.Reset();
    client.serviceKeyDownload.Cancel();
}

void Auth_Client_DisposePtr(Owned<Auth_Client>& client)
{
    wrintf("Auth_Client_DisposePtr(%p)", static_cast<void*>(client.get()));
    DisposePtr<Auth_Client_Dispose>(client);
}

int Auth_Client_AddKey(std::string_view deviceID, Auth_KeyOwner owner, Auth_ClientKey** out)
{
    if (Auth_Client_InitializeGlobal() != 0)
        return -1;
    Auth_Client& client = *g_AuthClient;
    EnsureServiceKey(client);

    Auth_ClientKey* key = FindKey(client, deviceID);
    if (key) {
        // A file that is missing or damaged leaves its record as it was.
        (void)ComPrivateKey_Load(*key->privateKey);
        (void)ComPublicKey_Load(*key->publicKey);
    } else {
        key = NewKey(client, deviceID, owner);
    }
    if (out)
        *out = key;
    return key ? 0 : -2;
}

int Auth_Client_GetKey(std::string_view deviceID, Auth_ClientKey** out)
{
    Auth_ClientKey* key = Auth_Client_InitializeGlobal() == 0 ? FindKey(*g_AuthClient, deviceID) : nullptr;
    if (out)
        *out = key;
    return key ? 0 : 1;
}

void Auth_Client_RemoveKey(std::string_view deviceID)
{
    if (Auth_ClientKey* key = nullptr; Auth_Client_GetKey(deviceID, &key) == 0)
        Auth_ClientKey_Delete(*LinkedList_Remove(g_AuthClient->keys, key));
}

int Auth_Client_SendNotification(Auth_Client* client, UuidBytes recipient, std::string_view title,
                                 std::string_view text)
{
    return Send(client, {ComMessage_Type::Request, "SendNotification", 1, Auth_Client_SendNotification_Callback},
                [&](Buffer& body) {
                    return Buffer_AddBuffer(body, recipient) == 0 && AddTexts(body, {title, text});
                });
}

int Auth_Client_SendMail(Auth_Client* client, std::string_view first, std::string_view second, std::string_view third)
{
    return Send(client, {ComMessage_Type::Request, "SendMail", 1, Auth_Client_SendMail_Callback}, [&](Buffer& body) {
        return AddTexts(body, {first, second, third});
    });
}

void Auth_Client_Work(Auth_Client& client, MonotonicMs now)
{
    client.started = true;
    if (now >= client.nextStep) {
        client.nextStep = now + kStepMs;
        Connect(client);
    }
    for (Auth_ClientKey& key : client.keys)
        Auth_ClientKey_Work(key, now);
}

int Auth_Client_SessionEvent(Auth_Client& client, wComSession& session, wComSession_Event event, wComSession* data)
{
    wrintf("Auth_Client_SessionEvent: %s", wComSession_Event_PRI[ToUnderlying(event)]);
    switch (event) {
    case wComSession_Event::RemoteMissingPublicKey:
        SendPublicKey(client, session);
        break;
    case wComSession_Event::Encrypted:
        client.encryptedSession = data;
        break;
    case wComSession_Event::Disposed: // The next step opens a new one.
        EventHooks_Unhook(session.hooks, client.hook);
        [[fallthrough]];
    case wComSession_Event::EncryptFailed:
    case wComSession_Event::Uncrypted:
        client.encryptedSession = nullptr;
        break;
    default:
        break;
    }
    return 0;
}
