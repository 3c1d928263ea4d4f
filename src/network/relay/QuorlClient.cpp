#include "network/relay/QuorlClient.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/OutsideServices.h"
#include "network/TCPClient.h"

Owned<QuorlClient> g_QuorlClient;

namespace {

using State = QuorlClient::State;

constexpr uint16_t kRelayPort = 80;
constexpr uint32_t kGraceSeconds = 5;

uint32_t WholeSeconds(MonotonicMs time)
{
    return static_cast<uint32_t>(time / 1000);
}

void QuorlClient_Registered(wNetworkLayer&) {}

void QuorlClient_Disconnected(wNetworkLayer&)
{
    wrintf("Client disconnected!\r\n");
}

void EnterWithGrace(QuorlClient& client, State state, MonotonicMs now)
{
    client.state = state;
    client.deadline = WholeSeconds(now) + kGraceSeconds;
}

void QuorlClient_Connect(QuorlClient& client, MonotonicMs now)
{
    const bool underWay = wPhysicalLayer_Connect(client.physical, now) == 1;
    if (!underWay)
        wrintf("QuorlClient_Connect_FailingConnect\r\n");
    EnterWithGrace(client, underWay ? State::Connecting : State::Failing, now);
}

void QuorlClient_Reset(QuorlClient& client, MonotonicMs now)
{
    wrintf("QuorlClient_Reset\r\n");
    wLinkLayer_Reset(client.link);
    wPhysicalLayer_Disconnect(client.physical);
    EnterWithGrace(client, State::Reset, now);
}

void Reconnect(QuorlClient& client, MonotonicMs now)
{
    QuorlClient_Reset(client, now);
    QuorlClient_Connect(client, now);
}

void OnLinkHealthy(QuorlClient& client)
{
    if (client.link.state != wLinkLayer::State::Open) {
        client.state = State::Connecting;
        return;
    }
    if (std::exchange(client.state, State::Connected) != State::Connecting)
        return;

    if (std::exchange(client.firstConnection, false)) {
        wrintf("QuorlClient connected\r\n");
        wNetworkLayer_Connected(client.registration);
    } else {
        wrintf("QuorlClient reconnected\r\n");
        wNetworkLayer_ReConnected(client.registration);
    }
}

void OnLinkFault(QuorlClient& client, MonotonicMs now)
{
    const bool overdue = WholeSeconds(now) >= client.deadline;
    switch (client.state) {
    case State::Connecting:
        if (overdue) {
            wrintf("QuorlClient connect timeout\r\n");
            Reconnect(client, now);
        }
        break;
    case State::Connected:
        EnterWithGrace(client, State::Failing, now);
        break;
    case State::Failing:
        if (overdue)
            client.state = State::Closed;
        break;
    case State::Closed:
        wrintf("QuorlClient disconnected!\r\n");
        wLinkLayer_Disconnected(client.link);
        wNetworkLayer_Disconnected(client.registration);
        Reconnect(client, now);
        break;
    case State::New:
    case State::Reset:
        break;
    }
}

void QuorlClient_Work(QuorlClient& client, MonotonicMs now)
{
    if (client.state == State::New)
        return QuorlClient_Connect(client, now);

    if (wLinkLayer_Work(client.link, WholeSeconds(now)) == wLinkResult::Healthy)
        OnLinkHealthy(client);
    else
        OnLinkFault(client, now);
    wNetworkLayer_Work(client.registration, now);
}

} // namespace

QuorlClient::QuorlClient() = default;

QuorlClient::~QuorlClient()
{
    QuorlClient_Dispose(*this);
}

int QuorlClient_InitializeGlobal(uint16_t vendorId, const OutsideServices& services)
{
    if (g_QuorlClient) {
        wrintf("QuorlClient already initialized!\r\n");
        return 1;
    }
    Owned<TCPClient> tcp;
    if (const int result = TCPClient_InitializePtr(services.relay, kRelayPort, tcp); result != 0) {
        wrintf("Failed to initialize TCPClient! Errorcode: %i\r\n", result);
        return -1;
    }
    Owned<QuorlClient> client = MakeOwned<QuorlClient>();
    if (!client) {
        wrintf("Failed to allocate memory for QuorlClient!\r\n");
        return -2;
    }
    if (const int result = QuorlClient_Initialize(*client, vendorId, services); result != 0) {
        wrintf("Failed to initialize QuorlClient! Errorcode: %i\r\n", result);
        return -3;
    }
    QuorlClient_Setup(*client, TCPClient_Interface(*tcp));
    client->tcp = std::move(tcp);
    g_QuorlClient = std::move(client);
    return 0;
}

void QuorlClient_DisposeGlobal()
{
    DisposePtr<QuorlClient_Dispose>(g_QuorlClient);
}

int QuorlClient_Initialize(QuorlClient& client, uint16_t vendorId, const OutsideServices& services)
{
    TaskHandle task = StateMachineWorker_CreatePrio<QuorlClient_Work>(client);
    if (!task) {
        wrintf("Failed to create StatemachinWorkerTask for QuorlClient!\r\n");
        return -1;
    }
    wPhysicalLayer_Initialize(client.physical);
    const int result = wLinkLayer_Initialize(client.link, client.physical, wLinkRole::Client,
                                             Bind<QuorlLayer_MessageReceived>(client.codec));
    if (result != 0) {
        wrintf("Failed to initialize wLinkLayer! Errorcode: %i\r\n", result);
        return -2;
    }
    client.link.hostHeader = services.relayHostHeader;
    client.link.key = services.websocketKey;

    QuorlLayer_Initialize(client.codec, client.link, Bind<wNetworkLayer_PacketReceived>(client.registration));
    wNetworkLayer_Initialize(client.registration, client.codec, vendorId);
    client.registration.onRegistered = Bind<QuorlClient_Registered>();
    client.registration.onDisconnected = Bind<QuorlClient_Disconnected>();

    client.task = std::move(task);
    client.state = State::New;
    client.firstConnection = true;
    client.initialized = true;
    return 0;
}

void QuorlClient_Setup(QuorlClient& client, const ClientInterface& stream)
{
    wPhysicalLayer_Setup(client.physical, stream);
}

void QuorlClient_Dispose(QuorlClient& client)
{
    if (!std::exchange(client.initialized, false))
        return;
    client.ReleaseWatchers();
    client.task.Reset();
    wNetworkLayer_Dispose(client.registration);
    QuorlClient_Destroy(client);
}

void QuorlClient_Destroy(QuorlClient& client)
{
    wrintf("QuorlClient_Destroy\r\n");
    wLinkLayer_Dispose(client.link);
    wPhysicalLayer_Dispose(client.physical);
}

wNetworkSubLayer* QuorlClient_CreateNetwork(QuorlClient* client, std::string_view name, uint16_t deviceId,
                                            std::string_view deviceUuid)
{
    return client ? wNetworkLayer_CreateNetwork(client->registration, name, deviceId, deviceUuid) : nullptr;
}

int QuorlClient_MoveNetwork(wNetworkSubLayer& network, std::string_view name, uint16_t deviceId)
{
    return wNetworkSubLayer_MoveTo(network, name, deviceId);
}

wNetworkSubLayer::State QuorlClient_DisposeNetwork(wNetworkSubLayer& network)
{
    return wNetworkSubLayer_DisposeNetwork(network);
}
