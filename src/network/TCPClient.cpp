/*
 * Gives `SocketClient` its TCP form and offers it as a `ClientInterface`. `TCPClient_Connect` is
 * called repeatedly until the name is resolved and the socket opened; whether the peer accepts
 * shows only in later reads and writes. Those leave their findings in the socket, where the two
 * queries at the end of the connection's life look them up.
 */
#include "network/TCPClient.h"

int TCPClient_Initialize(TCPClient& client, std::string_view host, uint16_t port)
{
    return SocketClient_Initialize(client, host, port);
}

int TCPClient_InitializePtr(std::string_view host, uint16_t port, Owned<TCPClient>& out)
{
    return InitializePtrOrPrint<TCPClient_Initialize>("TCPClient_Initialize", out, host, port);
}

int TCPClient_Connect(TCPClient& client, MonotonicMs now)
{
    if (client.state == TCPClient::State::Open)
        return kConnectReady;

    IPv4 address = 0;
    // Pending and failed leave `state` as it was, so the next call simply resolves again.
    if (const int result = SocketClient_Resolve(client, address, now); result != kConnectReady)
        return result;
    return SocketClient_Open(client, SOCK_STREAM, IPPROTO_TCP, address);
}

int TCPClient_Read(TCPClient& client, MutableBytes buffer)
{
    return SocketClient_Read(client, buffer);
}

int TCPClient_Write(TCPClient& client, Bytes data)
{
    return SocketClient_Write(client, data);
}

bool TCPClient_HasEnded(const TCPClient& client)
{
    // An end of stream sets `peerClosed` and not `Error`, so it does not count as ended here.
    return !client.socket || client.socket->state == Socket::State::Error;
}

bool TCPClient_PeerHasFinished(const TCPClient& client)
{
    return !client.socket || client.socket->peerClosed;
}

int TCPClient_Disconnect(TCPClient& client)
{
    return SocketClient_Disconnect(client);
}

void TCPClient_Dispose(TCPClient& client)
{
    TCPClient_Disconnect(client);
    wString_Dispose(client.host);
}

void TCPClient_DisposePtr(Owned<TCPClient>& client)
{
    DisposePtr<TCPClient_Dispose>(client);
}

void TCPClient_Interface_DisposePtr(Owned<TCPClient>& client)
{
    TCPClient_DisposePtr(client);
}

ClientInterface TCPClient_Interface(TCPClient& client)
{
    return {Bind<TCPClient_Connect>(client), Bind<TCPClient_Read>(client), Bind<TCPClient_Write>(client),
            Bind<TCPClient_Disconnect>(client)};
}

ClientInterface TCPClient_Interface(Owned<TCPClient>& client)
{
    // Dereferences `client`, which must therefore hold a record already.
    ClientInterface operations = TCPClient_Interface(*client);
    // Bound to the owner and not to the record, since disposing has to empty the owner itself.
    operations.DisposePtr = Bind<TCPClient_Interface_DisposePtr>(client);
    return operations;
}
