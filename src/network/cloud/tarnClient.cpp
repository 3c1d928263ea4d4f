#include "network/cloud/tarnClient.h"

#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/cloud/CloudClient.h"

Owned<tarnClient> g_TarnClient;

namespace {

constexpr const char* kNetworkID = "UUID(506e99e1-aea1-4ad0-bc63-3a938a01d1ea)";
constexpr const char* kServerID = "UUID(53455256-0000-0000-0000-5441524e0a01)";

int Create(tarnClient& client)
{
    client.task = StateMachineWorker_CreateTask<tarnClient_Work>(client, "tarnClient");
    return client.task && ComValue_Parse(kNetworkID, &client.networkID) > 0 ? 0 : -1;
}

wComSession* SessionOf(const tarnClient& client)
{
    return client.session ? client.session->session.Get() : nullptr;
}

/// A transfer that has lost its request with the session would wait for ever, so the queue goes too.
void Stop(tarnClient& client)
{
    LinkedList_Dispose(client.files);
    if (wComSession* session = SessionOf(client))
        EventHooks_Unhook(session->hooks, client.hook);
    if (client.network)
        CloudClient_RemoveNetwork(nullptr, client.network);
}

} // namespace

tarnClient::~tarnClient()
{
    Stop(*this);
}

int tarnClient_OpenFile(std::string_view path, tarnClientHandle& handle)
{
    if (tarnClient_Initialize() != 0)
        return -1;

    tarnClientFile* file = nullptr;
    if (tarnClient_GetFile(path, file) != 0) {
        if (const int result = tarnClientFile_InitializePtr(*g_TarnClient, path, file); result != 0) {
            wrintf("tarnClientFile_InitializePtr: %i", result);
            return -1;
        }
    }
    tarnClientFile_Attach(*file, handle);
    return 0;
}

void tarnClient_CloseFile(tarnClientHandle& handle)
{
    tarnClientFile_Detach(handle);
}

void tarnClient_ForgetFile(std::string_view path)
{
    if (tarnClientFile* file = nullptr; tarnClient_GetFile(path, file) == 0)
        tarnClientFile_DisposePtr(file);
}

int tarnClient_Initialize()
{
    if (!g_TarnClient && InitializePtr<Create>(g_TarnClient) != 0)
        return -1;
    tarnClient_Start(*g_TarnClient);
    return 0;
}

void tarnClient_Dispose()
{
    g_TarnClient.reset();
}

int tarnClient_Start(tarnClient& client)
{
    if (SessionOf(client))
        return 1;
    wrintf("tarnClient_Start()");

    ComValue server;
    if (!client.network && CloudClient_NewNetwork(nullptr, client.networkID, client.network) != 0)
        return -1;
    if (ComValue_Parse(kServerID, &server) < 0 ||
        CloudClientNetwork_OpenSession(*client.network, ComValue::String("Global"), {}, server, client.session) != 0)
        return -1;

    wComSession& session = *SessionOf(client);
    client.hook = EventHooks_Hook(session.hooks, Bind<tarnClient_SessionEvent>(client));
    session.m_FuncOut.received = Bind<tarnClient_MessageReceived>(client);
    session.m_FuncOut.json = Bind<tarnClient_JSONMessageReceived>(client);
    wrintf("wComSession_Encrypt: %i", wComSession_Encrypt(session));
    return 0;
}

void tarnClient_Stop()
{
    if (g_TarnClient)
        Stop(*g_TarnClient);
}

wComSession* tarnClient_EncryptedSession(const tarnClient& client)
{
    wComSession* session = SessionOf(client);
    return session && session->encryptionState == wComSession_EncryptionState::Established ? session : nullptr;
}

int tarnClient_QueueFile(tarnClient& client, Owned<tarnClientFile> file)
{
    if (client.files.m_Count >= tarnClient::kMaxFiles)
        return -2;
    return LinkedList_AddLast(client.files, std::move(file));
}

Owned<tarnClientFile> tarnClient_DequeueFile(tarnClientFile& file)
{
    return file.client ? LinkedList_Remove(file.client->files, &file) : nullptr;
}

int tarnClient_GetFile(std::string_view path, tarnClientFile*& out)
{
    if (!g_TarnClient)
        return -1;
    out = LinkedList_Find(g_TarnClient->files, [path](const tarnClientFile& file) { return file.path.View() == path; });
    return out ? 0 : 1;
}

void tarnClient_Work(tarnClient& client, MonotonicMs now)
{
    for (tarnClientFile& file : client.files) {
        tarnClientFile_Work(file, now);
        if (file.state == tarnClientFile_State::Timeout)
            tarnClient_DequeueFile(file);
    }
}

int tarnClient_SessionEvent(tarnClient&, wComSession&, wComSession_Event event, wComSession*)
{
    wrintf("tarnClient_SessionEvent: %s", wComSession_Event_PRI[ToUnderlying(event)]);
    return 0;
}

int tarnClient_MessageReceived(tarnClient&, ComMessage& message, MonotonicMs)
{
    ComMessage_Print("tarnClient_MessageReceived", message);
    puts("\r");
    return 0;
}

int tarnClient_JSONMessageReceived(tarnClient&, ComMessage& message, jansson_t* request, Json&, MonotonicMs)
{
    if (const JsonText text = jansson_dumps(request, kJsonOneLine))
        printf("tarnClient_JSONMessageReceived(%s): %s\r\n", ComValue_ToString_ex(message.method), text.c_str());
    else
        ComMessage_Print("tarnClient_JSONMessageReceived", message);
    return 0;
}
