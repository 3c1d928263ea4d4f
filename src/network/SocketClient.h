#pragma once

#include "Libs/wString.h"
#include "network/ClientInterface.h"
#include "network/Socket.h"

/// What `TCPClient` and `UDPClient` share: a socket towards a host, whose name is resolved anew for each connection.
struct SocketClient {
    enum class State { New = 0, Open = 2, Disconnected = 3 };

    wString host; ///< A name or a dotted address.
    uint16_t port = 0;
    State state = State::New;
    Owned<Socket> socket; ///< Only while open.
};

/// Returns 0; -1 without memory.
[[nodiscard]] int SocketClient_Initialize(SocketClient& client, std::string_view host, uint16_t port);

/// The first half of a connect. Returns `kConnectReady` with the host's address, `kConnectPending` or `kConnectFailed`.
[[nodiscard]] int SocketClient_Resolve(const SocketClient& client, IPv4& address, MonotonicMs now);

/// The second half. Returns `kConnectReady`; `kConnectFailed`, printed.
[[nodiscard]] int SocketClient_Open(SocketClient& client, int type, int protocol, IPv4 address);

/// As `Socket_Read` and `Socket_Write`; -1 without a socket.
[[nodiscard]] int SocketClient_Read(SocketClient& client, MutableBytes buffer);
[[nodiscard]] int SocketClient_Write(SocketClient& client, Bytes data);

/// Returns 1.
int SocketClient_Disconnect(SocketClient& client);
