#include "network/cloud/CloudClient.h"

#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/TCPClient.h"
#include "wcom/wBusHandler.h"
#include "wcom/wComLink.h"
#include "wcom/wComNetwork.h"

#include <cstdio>

Owned<CloudClient> g_CloudClient;

namespace {

constexpr const char* kCentralNetwork = "UUID(e783dbb2-759a-4c5d-8226-250fbb24cd88)";
constexpr const char* kCentralDevice = "UUID(c513baf4-063a-4786-b5d7-63859641fc44)";
constexpr ComValue kCentralChannel = ComValue::String("Central");

constexpr uint8_t kCentralVersion = 1; ///< The first byte of every body to and from the central device.

constexpr uint64_t kNetworkWorkMs = 100;
constexpr uint64_t kFirstHeartbeatMs = 10'000;
constexpr uint64_t kHeartbeatMs = 60'000;
constexpr uint64_t kHeartbeatTimeoutMs = 5'000;
constexpr uint64_t kUploadTimeoutMs = 10'000;

CloudClient* OrGlobal(CloudClient* client)
{
    return client ? client : g_CloudClient.get();
}

ComValue ValueOf(const char* text)
{
    ComValue value;
    return ComValue_Parse(text, &value) > 0 ? value : ComValue{};
}

/// Builds the stack from the socket up to the bus. Returns as `CloudClient_Initialize`.
int BuildStack(CloudClient& client, std::string_view host, uint16_t port)
{
    if (TCPClient_InitializePtr(host, port, client.tcp) != 0)
        return -1;

    const ClientInterface stream = TCPClient_Interface(*client.tcp);
    const wComLinkChannel channel = {stream.Connect,
                                     stream.Read,
                                     stream.Write,
                                     stream.Disconnect,
                                     Bind<TCPClient_HasEnded>(*client.tcp),
                                     Bind<TCPClient_PeerHasFinished>(*client.tcp)};
    if (wComLink_InitializePtr(channel, client.link) != 0)
        return -2;

    if (wComNetwork_InitializePtr({}, {}, client.headerLayer) != 0)
        return -3;
    wComNetwork_Attach(*client.headerLayer, *client.link);

    wBus* bus = wBusHandler_GetMainBus();
    if (!bus || wBus_CreateInterface(*bus, "Cloud", false, client.interface) != 0)
        return -4;
    wBusInterface_Attach(*client.interface, *client.headerLayer);
    return 0;
}

void ReleaseStack(CloudClient& client)
{
    wComNetwork_DisposePtr(client.headerLayer);
    if (client.interface)
        wBus_DestroyInterface(*client.interface->bus, client.interface);
    wComLink_DisposePtr(client.link);
    TCPClient_DisposePtr(client.tcp);
}

/// A failure leaves the client without heartbeats, but still carrying everything else.
void OpenCentralSession(CloudClient& client)
{
    int result = CloudClient_NewNetwork(&client, ValueOf(kCentralNetwork), client.centralNetwork);
    if (result != 0) {
        wrintf("CloudClient_NewNetwork: %i", result);
        return;
    }
    result = CloudClientNetwork_OpenSession(*client.centralNetwork, kCentralChannel, {}, ValueOf(kCentralDevice),
                                            client.centralSession);
    if (result != 0)
        wrintf("CloudClientNetwork_OpenSession: %i", result);
}

void CloseCentralSession(CloudClient& client)
{
    if (CloudClientSession* central = client.centralSession) {
        if (central->session)
            wComSession_RemoveCallbacks(*central->session, &client);
        CloudClientNetwork_CloseSession(*central->network, *central);
    }
    CloudClient_RemoveNetwork(&client, client.centralNetwork);
}

/// Null when it cannot be made.
ComMessage* NewCentralMessage(CloudClient& client, ComMessage_Type type, std::string_view method, int size)
{
    ComMessage* message = nullptr;
    if (!client.centralSession ||
        CloudClientSession_CreateMessage(*client.centralSession, type, method, size, message) != 0)
        return nullptr;
    return message;
}

/// Sends the message once, if its body could be `written`.
void SendToCentral(CloudClient& client, ComMessage& message, bool written, uint64_t timeoutMs,
                   ComMessageCallback callback = {})
{
    CloudClientSession& central = *client.centralSession;
    if (!written || CloudClientSession_SendMessage(central, message, timeoutMs, 1, callback) != 0)
        wComSession_DestroyMessage(*central.session, message);
}

/// version | the JSON on one line | NUL
bool WriteCentralData(const CloudClient& client, Buffer& body)
{
    if (Buffer_AddUInt8(body, kCentralVersion) != 0)
        return false;

    const JsonText text = jansson_dumps(client.centralData, kJsonOneLine);
    if (!text) {
        wrintf("Failed to dump Central JSON-data to string!");
        return true;
    }
    return Buffer_AddString(body, text) == 0;
}

void Upload(CloudClient& client)
{
    ComMessage* message = NewCentralMessage(client, ComMessage_Type::Confirmed, "Data", kComBodyExpandable);
    if (!message)
        return;
    client.uploadWanted = false;
    SendToCentral(client, *message, WriteCentralData(client, message->body), kUploadTimeoutMs);
}

/// version | whether there is central data | its digest, if so
void SendHeartbeat(CloudClient& client)
{
    const Bytes digest = client.centralData ? Bytes(client.centralDigest) : Bytes();
    const std::array<uint8_t, 2> head = {kCentralVersion, !digest.empty()};

    const auto size = static_cast<int>(head.size() + digest.size());
    ComMessage* message = NewCentralMessage(client, ComMessage_Type::Request, "Heartbeat", size);
    if (!message)
        return;
    const bool written = Buffer_AddBuffer(message->body, head) == 0 && Buffer_AddBuffer(message->body, digest) == 0;
    SendToCentral(client, *message, written, kHeartbeatTimeoutMs, Bind<OrvaCentralHeartbeat_Callback>(client));
}

void KeepHeartbeat(CloudClient& client, MonotonicMs now)
{
    if (client.nextHeartbeat == 0) {
        client.nextHeartbeat = now + kFirstHeartbeatMs;
    } else if (now >= client.nextHeartbeat) {
        client.nextHeartbeat = now + kHeartbeatMs;
        SendHeartbeat(client);
    }
}

} // namespace

CloudClient::CloudClient() = default;

CloudClient::~CloudClient()
{
    CloudClient_Dispose(this);
}

int CloudClient_InitializeGlobal(std::string_view host, uint16_t port, const ComValue& deviceID)
{
    if (g_CloudClient)
        return 1;
    if (const int result = CloudClient_InitializePtr(host, port, deviceID, g_CloudClient); result != 0) {
        wrintf("CloudClient_InitializePtr: %i", result);
        return -1;
    }
    return 0;
}

void CloudClient_DisposeGlobal()
{
    CloudClient_DisposePtr(g_CloudClient);
}

int CloudClient_Initialize(CloudClient& client, std::string_view host, uint16_t port, const ComValue& deviceID)
{
    client.deviceID = deviceID;

    int result = BuildStack(client, host, port);
    if (result == 0) {
        client.task = StateMachineWorker_CreatePrio<CloudClient_Work>(client);
        result = client.task ? 0 : -5;
    }
    if (result != 0) {
        ReleaseStack(client);
        return result;
    }

    OpenCentralSession(client);
    client.initialized = true;
    return 0;
}

int CloudClient_InitializePtr(std::string_view host, uint16_t port, const ComValue& deviceID, Owned<CloudClient>& out)
{
    auto client = MakeOwned<CloudClient>();
    if (!client)
        return -1;
    if (const int result = CloudClient_Initialize(*client, host, port, deviceID); result != 0) {
        printf("CloudClient_Initialize: %i\r\n", result);
        return -2;
    }
    out = std::move(client);
    return 0;
}

void CloudClient_Work(CloudClient& client, MonotonicMs now)
{
    wComLink_Work(*client.link, now);

    if (now < client.nextNetworkWork)
        return;
    client.nextNetworkWork = now + kNetworkWorkMs;
    for (CloudClientNetwork& network : client.networks)
        CloudClientNetwork_Work(network);

    if (client.uploadWanted)
        Upload(client);
    else
        KeepHeartbeat(client, now);
}

int CloudClient_CentralData_Updated(CloudClient& client)
{
    const JsonText text = jansson_dumps(client.centralData, kJsonOneLine);
    if (!text)
        return -1;
    client.centralDigest = MD5_Hash(AsBytes(text));
    return 0;
}

int OrvaCentralHeartbeat_Callback(CloudClient& client, ComMessage_Event event, ComMessage& /*request*/,
                                  ComMessage* reply, MonotonicMs /*now*/)
{
    if (event != ComMessage_Event::Response || !reply)
        return 0;

    // version | not used | 1 when the data is wanted
    const Bytes body = reply->body.Unread();
    if (body.size() >= 3 && body[0] == kCentralVersion && body[2] == 1)
        client.uploadWanted = true;
    return 0;
}

int CloudClient_NewNetwork(CloudClient* client, const ComValue& networkID, Weak<CloudClientNetwork>& out)
{
    client = OrGlobal(client);
    if (!client)
        return -1;

    Owned<CloudClientNetwork> network;
    int result = CloudClientNetwork_InitializePtr(*client, networkID, network);
    if (result == 0)
        result = LinkedList_AddLast(client->networks, std::move(network));
    if (result != 0) {
        wrintf("CloudClientNetwork_InitializePtr: %i", result);
        return -2;
    }
    out = LinkedList_GetLast(client->networks);
    return 0;
}

void CloudClient_RemoveNetwork(CloudClient* client, Weak<CloudClientNetwork>& network)
{
    client = OrGlobal(client);
    if (client)
        LinkedList_Remove(client->networks, network.Get());
}

int CloudClient_GetNetwork(CloudClient* client, const ComValue& networkID, CloudClientNetwork** out)
{
    client = OrGlobal(client);
    if (!client)
        return -1;

    CloudClientNetwork* found =
        LinkedList_Find(client->networks, [&](const CloudClientNetwork& held) { return held.networkID == networkID; });
    if (!found)
        return 1;
    if (out)
        *out = found;
    return 0;
}

void CloudClient_SetNetworkID(CloudClient* client, const ComValue& networkID)
{
    client = OrGlobal(client);
    if (client && client->interface)
        wBusInterface_SetNetworkID(*client->interface, networkID);
}

void CloudClient_Dispose(CloudClient* client)
{
    client = OrGlobal(client);
    if (!client || !std::exchange(client->initialized, false))
        return;

    CloseCentralSession(*client);
    client->task.Reset();
    LinkedList_Dispose(client->networks);
    ReleaseStack(*client);
    wBusHandler_Dispose();
    client->centralData = nullptr;
    client->ReleaseWatchers();
}

void CloudClient_DisposePtr(Owned<CloudClient>& client)
{
    client.reset();
}
