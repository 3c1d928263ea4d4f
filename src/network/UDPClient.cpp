#include "network/UDPClient.h"

#include "Libs/Log.h"

int UDPClient_Initialize(UDPClient& client, std::string_view host, uint16_t port)
{
    return SocketClient_Initialize(client, host, port);
}

int UDPClient_InitializePtr(std::string_view host, uint16_t port, Owned<UDPClient>& out)
{
    return InitializePtrOrPrint<UDPClient_Initialize>("UDPClient_Initialize", out, host, port);
}

int UDPClient_Connect(UDPClient& client, MonotonicMs now)
{
    if (client.state == UDPClient::State::Open)
        return kConnectReady;

    IPv4 address = 0;
    if (const int result = SocketClient_Resolve(client, address, now); result != kConnectReady)
        return result;
    wrintf("UDPClient_Connect(%s:%u);\r\n", client.host.CString(), client.port);
    return SocketClient_Open(client, SOCK_DGRAM, IPPROTO_UDP, address);
}

int UDPClient_Read(UDPClient& client, MutableBytes buffer)
{
    return SocketClient_Read(client, buffer);
}

int UDPClient_Write(UDPClient& client, Bytes data)
{
    return SocketClient_Write(client, data);
}

int UDPClient_Disconnect(UDPClient& client)
{
    wrintf("UDPClient_Disconnect(%s:%u);\r\n", client.host.CString(), client.port);
    return SocketClient_Disconnect(client);
}

void UDPClient_Dispose(UDPClient& client)
{
    wrintf("UDPClient_Dispose(%p)", static_cast<void*>(&client));
    UDPClient_Disconnect(client);
    wString_Dispose(client.host);
}

void UDPClient_DisposePtr(Owned<UDPClient>& client)
{
    DisposePtr<UDPClient_Dispose>(client);
}
