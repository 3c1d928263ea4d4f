#include "network/cloud/CloudClientNetwork.h"

#include "Libs/Log.h"
#include "network/cloud/CloudClient.h"
#include "wcom/wBusHandler.h"

#include <cstdio>

Owned<CloudClientNetwork> g_CloudNetwork;

namespace {

/// For "%p".
const void* AddressOf(const auto& record)
{
    return &record;
}

} // namespace

int CloudClientNetwork_InitializeGlobal(const ComValue& networkID)
{
    wrintf("CloudClientNetwork_InitializeGlobal: %s", ComValue_ToString(networkID));
    if (g_CloudNetwork)
        return 1;
    if (!g_CloudClient)
        return -1;
    return CloudClientNetwork_InitializePtr(*g_CloudClient, networkID, g_CloudNetwork) == 0 ? 0 : -2;
}

void CloudClientNetwork_DisposeGlobal()
{
    CloudClientNetwork_DisposePtr(g_CloudNetwork);
}

wComDevice* CloudClientNetwork_GlobalDevice()
{
    return g_CloudNetwork ? g_CloudNetwork->device.Get() : nullptr;
}

int CloudClientNetwork_Initialize(CloudClientNetwork& network, CloudClient& client, const ComValue& networkID)
{
    wrintf("CloudClientNetwork_Initialize(%p): %s", AddressOf(network), ComValue_ToString(networkID));
    network.client = &client;
    network.networkID = networkID;

    wBus* bus = wBusHandler_GetMainBus();
    const int result =
        bus ? wComTransport_CreateDevice(*bus->transport, client.deviceID, networkID, &network.device) : -1;
    if (result != 0) {
        wrintf("wComTransport_CreateDevice: %i", result);
        return -1;
    }
    network.initialized = true;
    return 0;
}

int CloudClientNetwork_InitializePtr(CloudClient& client, const ComValue& networkID, Owned<CloudClientNetwork>& out)
{
    auto network = MakeOwned<CloudClientNetwork>();
    if (!network)
        return -1;
    if (const int result = CloudClientNetwork_Initialize(*network, client, networkID); result != 0) {
        printf("CloudClientNetwork_Initialize: %i\r\n", result);
        return -2;
    }
    out = std::move(network);
    return 0;
}

int CloudClientNetwork_OpenSession(CloudClientNetwork& network, const ComValue& channelA, const ComValue& channelB,
                                   const ComValue& remoteID, Weak<CloudClientSession>& out)
{
    Owned<CloudClientSession> session;
    int result = CloudClientSession_InitializePtr(network, channelA, channelB, remoteID, session);
    if (result == 0)
        result = LinkedList_AddLast(network.sessions, std::move(session));
    if (result != 0) {
        wrintf("CloudClientSession_InitializePtr: %i", result);
        return -1;
    }
    out = LinkedList_GetLast(network.sessions);
    wrintf("CloudClientNetwork_OpenSession(%p): %p", AddressOf(network), AddressOf(*out));
    return 0;
}

void CloudClientNetwork_CloseSession(CloudClientNetwork& network, CloudClientSession& session)
{
    wrintf("CloudClientNetwork_CloseSession(%p): %p", AddressOf(network), AddressOf(session));
    CloudClientNetwork_RemoveSession(network, session);
}

int CloudClientNetwork_GetSession(const CloudClientNetwork& network, const ComValue* channelA, CloudClientSession** out)
{
    CloudClientSession* found = LinkedList_Find(network.sessions, [channelA](const CloudClientSession& held) {
        return !channelA || (held.session && held.session->channelA == *channelA);
    });
    if (!found)
        return 1;
    if (out)
        *out = found;
    return 0;
}

Owned<CloudClientSession> CloudClientNetwork_RemoveSession(CloudClientNetwork& network, CloudClientSession& session)
{
    return LinkedList_Remove(network.sessions, &session);
}

void CloudClientNetwork_SetID(CloudClientNetwork& network, const ComValue& networkID)
{
    network.networkID = networkID;
    if (network.device)
        wComDevice_SetNetworkID(*network.device, networkID);
}

void CloudClientNetwork_Work(CloudClientNetwork& network)
{
    for (CloudClientSession& session : network.sessions)
        CloudClientSession_Work(session);
}

void CloudClientNetwork_Dispose(CloudClientNetwork& network)
{
    if (!std::exchange(network.initialized, false))
        return;
    network.ReleaseWatchers();
    LinkedList_Dispose(network.sessions);
    wrintf("CloudClientNetwork_Dispose(%p)", AddressOf(network));
    if (network.device && network.device->transport)
        wComTransport_RemoveDevice(*network.device->transport, network.device);
}

void CloudClientNetwork_DisposePtr(Owned<CloudClientNetwork>& network)
{
    DisposePtr<CloudClientNetwork_Dispose>(network);
}

CloudClientNetwork::~CloudClientNetwork()
{
    CloudClientNetwork_Dispose(*this);
}

int CloudClientSession_Initialize(CloudClientSession& session, CloudClientNetwork& network, const ComValue& channelA,
                                  const ComValue& channelB, const ComValue& remoteID)
{
    wrintf("CloudClientSession_Initialize(%p): %s", AddressOf(session), ComValue_ToString(network.networkID));
    session.network = &network;

    wComDevice* device = network.device;
    const int result =
        device ? wComDevice_CreateSession(*device, {}, channelA, channelB, remoteID, &session.session) : -1;
    if (result != 0) {
        wrintf("wComDevice_CreateSession: %i", result);
        return -1;
    }
    session.initialized = true;
    return 0;
}

int CloudClientSession_InitializePtr(CloudClientNetwork& network, const ComValue& channelA, const ComValue& channelB,
                                     const ComValue& remoteID, Owned<CloudClientSession>& out)
{
    auto session = MakeOwned<CloudClientSession>();
    if (!session)
        return -1;
    if (const int result = CloudClientSession_Initialize(*session, network, channelA, channelB, remoteID);
        result != 0) {
        wrintf("CloudClientSession_Initialize: %i\r\n", result);
        return -2;
    }
    out = std::move(session);
    return 0;
}

int CloudClientSession_CreateMessage(CloudClientSession& session, ComMessage_Type type, std::string_view method,
                                     int size, ComMessage*& out)
{
    const int result = session.session ? wComSession_CreateMessage(*session.session, {}, type, method, size, out) : -2;
    if (result != 0) {
        wrintf("wComSession_CreateMessage: %i", result);
        return -1;
    }
    return 0;
}

int CloudClientSession_SendMessage(CloudClientSession& session, ComMessage& message, uint64_t timeoutMs, int tries,
                                   ComMessageCallback callback)
{
    const int result =
        session.session ? wComSession_SendMessage(*session.session, message, timeoutMs, tries, callback) : -2;
    if (result != 0) {
        wrintf("wComSession_SendMessage: %i", result);
        return -1;
    }
    return 0;
}

void CloudClientSession_OnMessage(CloudClientSession& session, decltype(wComFuncOut::json) handler)
{
    if (session.session)
        session.session->m_FuncOut = {{}, {}, handler};
}

int CloudClientSession_Work(CloudClientSession& /*session*/)
{
    return 0;
}

void CloudClientSession_Dispose(CloudClientSession& session)
{
    if (!std::exchange(session.initialized, false))
        return;
    session.ReleaseWatchers();
    wrintf("CloudClientSession_Dispose(%p)", AddressOf(session));
    if (session.session)
        wComSession_Dispose(*session.session);
}

void CloudClientSession_DisposePtr(Owned<CloudClientSession>& session)
{
    DisposePtr<CloudClientSession_Dispose>(session);
}

CloudClientSession::~CloudClientSession()
{
    CloudClientSession_Dispose(*this);
}
