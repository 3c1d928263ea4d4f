#pragma once

#include "Libs/Callback.h"
#include "Libs/Clock.h"
#include "network/Socket.h"

/// Keeps the connection by moving `socket` out and returning 0. Any other result refuses it, and it is closed.
using TCPServerCallback = Callback<int(Owned<Socket>& socket)>;

/// Listens on one port of every interface. It has no task: its owner calls `TCPServer_Work`.
struct TCPServer {
    uint16_t port = 0;
    Descriptor fd;
    TCPServerCallback onAccept;
};

/// With `reuse` the port can be bound while old connections linger on it. Returns 0; -1 without a socket.
[[nodiscard]] int TCPServer_Initialize(TCPServer& server, bool reuse);

/// Returns 0; -1 without memory; -2, printed, without a socket.
[[nodiscard]] int TCPServer_InitializePtr(bool reuse, Owned<TCPServer>& out);

/// Returns 0; -1 when the port cannot be bound; -2 when listening fails. A failure closes the socket.
[[nodiscard]] int TCPServer_Listen(TCPServer& server, uint16_t port, TCPServerCallback onAccept);

/// Accepts at most one waiting connection.
void TCPServer_Work(TCPServer& server, MonotonicMs now);

/// These stop listening. Accepted connections stay with their owners.
void TCPServer_Disconnect(TCPServer& server);
void TCPServer_Dispose(TCPServer& server);
void TCPServer_DisposePtr(Owned<TCPServer>& server);
