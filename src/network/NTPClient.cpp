#include "network/NTPClient.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/OutsideServices.h"

Owned<NTPClient> g_NTPClient;

namespace {

using State = NTPClient::State;

constexpr uint16_t kPort = 123;
constexpr uint64_t kRequestTimeoutMs = 10'000;
constexpr size_t kPacketSize = 48;
constexpr size_t kStratumOffset = 1;
constexpr size_t kTransmitSecondsOffset = 40;
constexpr uint32_t kSecondsFrom1900To1970 = 2'208'988'800;

/// No leap second, version 3, mode "client".
constexpr std::array<uint8_t, kPacketSize> kRequest = {0x1B};

/// The leap indicator of a server whose clock is not synchronised.
constexpr uint8_t kLeapUnsynchronised = 3;
constexpr uint8_t kModeServer = 4;
/// No stratum at all, or a kiss-o'-death: either way the server's clock says nothing.
constexpr uint8_t kStratumNone = 0;

/// The callback may dispose the client, so nothing follows it.
void Report(NTPClient& client, MonotonicMs now, std::optional<EpochMs> time)
{
    client.state = State::Finish;
    client.ReleaseWatchers();
    client.onAnswer(client, now, !time, time.value_or(0));
}

void Connect(NTPClient& client, MonotonicMs now)
{
    const int result = UDPClient_Connect(*client.udp, now);
    if (result == kConnectReady)
        client.state = State::Send;
    else if (result == kConnectFailed)
        Report(client, now, std::nullopt);
}

void Send(NTPClient& client)
{
    if (UDPClient_Write(*client.udp, kRequest) == kPacketSize)
        client.state = State::Receive;
}

/// Whether the answer comes from a server whose clock can be trusted at all. A server without a time source of its own
/// still answers, with its unset clock, and that must not reach the board's clock or the system's.
bool IsSynchronisedServer(Bytes packet)
{
    const uint8_t leap = packet[0] >> 6;
    const uint8_t mode = packet[0] & 0x07;
    return leap != kLeapUnsynchronised && mode == kModeServer && packet[kStratumOffset] != kStratumNone;
}

/// A server that refuses to answer sends 0. The subtraction wraps as the server's count does in 2036.
std::optional<EpochMs> TransmitTime(Bytes packet)
{
    if (!IsSynchronisedServer(packet))
        return std::nullopt;
    const auto seconds = FromBytes<uint32_t>(packet.subspan(kTransmitSecondsOffset));
    if (seconds == 0)
        return std::nullopt;
    return EpochMs{seconds - kSecondsFrom1900To1970} * 1000;
}

void Receive(NTPClient& client, MonotonicMs now)
{
    std::array<uint8_t, kPacketSize> packet;
    if (UDPClient_Read(*client.udp, packet) == kPacketSize)
        Report(client, now, TransmitTime(packet));
}

void NTPClient_Internal_Dispose(NTPClient& client)
{
    wrintf("NTPClient_Internal_Dispose\r\n");
    NTPClient_Cancel(client);
}

void NTPClient_Work(NTPClient& client, MonotonicMs now)
{
    if (client.state < State::Finish && now >= client.deadline)
        return Report(client, now, std::nullopt);

    switch (client.state) {
    case State::Idle:
        return;
    case State::Connect:
        return Connect(client, now);
    case State::Send:
        return Send(client);
    case State::Receive:
        return Receive(client, now);
    case State::Finish:
        return NTPClient_Cancel(client);
    case State::Dispose:
        return NTPClient_Internal_Dispose(client);
    }
}

} // namespace

int NTPClient_InitializeGlobal()
{
    return g_NTPClient ? 1 : NTPClient_InitializePtr(g_NTPClient);
}

int NTPClient_Initialize(NTPClient& client)
{
    NTPClient_Cancel(client);
    return 0;
}

int NTPClient_InitializePtr(Owned<NTPClient>& out)
{
    return InitializePtr<NTPClient_Initialize>(out);
}

int NTPClient_Get(NTPClient* client, NTPClientCallback onAnswer, NTPClientHandle* handle)
{
    if (!client)
        client = g_NTPClient.get();
    if (!client)
        return -1;
    if (client->state != State::Idle)
        return 1;

    if (UDPClient_InitializePtr(g_OutsideServices.ntp, kPort, client->udp) != 0)
        return -1;
    client->task = StateMachineWorker_CreateTask<NTPClient_Work>(*client, "NTPClient");
    if (!client->task) {
        UDPClient_DisposePtr(client->udp);
        return -3;
    }
    client->state = State::Connect;
    client->deadline = SystemMonotonicMS() + kRequestTimeoutMs;
    client->onAnswer = onAnswer;
    if (handle)
        handle->Hold(*client);
    return 0;
}

void NTPClient_Cancel(NTPClient& client)
{
    client.ReleaseWatchers();
    UDPClient_DisposePtr(client.udp);
    client.task.Reset();
    client.onAnswer = {};
    client.state = State::Idle;
}

void NTPClient_Dispose(NTPClient& client)
{
    client.state = State::Dispose;
}

void NTPClient_DisposePtr(Owned<NTPClient>& client)
{
    DisposePtr<NTPClient_Internal_Dispose>(client);
}

void NTPClient_DisposeGlobal()
{
    NTPClient_DisposePtr(g_NTPClient);
}
