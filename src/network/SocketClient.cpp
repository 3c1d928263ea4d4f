/*
 * Keeps a host name and port and turns them into a socket in two steps, so that a caller can
 * return while the name is still being resolved. `SocketClient_Resolve` yields the address that
 * `SocketClient_Open` then connects to. Reads and writes are passed to the socket while there is
 * one.
 */
#include "network/SocketClient.h"

#include "network/Orva_DNSClient.h"

namespace {

constexpr uint32_t kHostCapacity = 8;

} // namespace

int SocketClient_Initialize(SocketClient& client, std::string_view host, uint16_t port)
{
    // Assigning a whole record resets the other fields, so a client used before starts again as
    // `New`.
    client = {.port = port};
    return wString_Initialize(client.host, kHostCapacity) == 0 ? wString_Set(client.host, host) : -1;
}

int SocketClient_Resolve(const SocketClient& client, IPv4& address, MonotonicMs now)
{
    const DNSResolveStatus status = Orva_DNSClient_Resolve(client.host.View(), &address, now);
    if (status == DNSResolveStatus::Pending)
        return kConnectPending;
    return status == DNSResolveStatus::Failed ? kConnectFailed : kConnectReady;
}

int SocketClient_Open(SocketClient& client, int type, int protocol, IPv4 address)
{
    Socket_DisposePtr(client.socket);
    if (const int result = Socket_InitializePtr(type, protocol, address, client.port, nullptr, client.socket)) {
        std::printf("Socket_InitializePtr: %i\r\n", result);
        return kConnectFailed;
    }
    // Open means that the connect was started, not that the peer has answered.
    client.state = SocketClient::State::Open;
    return kConnectReady;
}

int SocketClient_Read(SocketClient& client, MutableBytes buffer)
{
    return client.socket ? Socket_Read(*client.socket, buffer) : -1;
}

int SocketClient_Write(SocketClient& client, Bytes data)
{
    return client.socket ? Socket_Write(*client.socket, data) : -1;
}

int SocketClient_Disconnect(SocketClient& client)
{
    Socket_DisposePtr(client.socket);
    client.state = SocketClient::State::Disconnected;
    return 1;
}
