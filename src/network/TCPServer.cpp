/*
 * Accepts TCP connections and hands each to a callback. `TCPServer_Initialize` opens the socket,
 * `TCPServer_Listen` binds it and stores the callback, and only then may `TCPServer_Work` run,
 * once for each connection to be taken.
 */
#include "network/TCPServer.h"

#include "Libs/Log.h"

#include <cstdio>

namespace {

constexpr int kBacklog = 128;

// The descriptor is closed, so another attempt has to begin with `TCPServer_Initialize`.
int FailToListen(TCPServer& server, int code)
{
    TCPServer_Disconnect(server);
    return code;
}

} // namespace

int TCPServer_Initialize(TCPServer& server, bool reuse)
{
    server.fd = Socket_Open(SOCK_STREAM, IPPROTO_TCP);
    if (!server.fd)
        return -1;
    // Has to come before `bind`, which is where the option counts.
    if (reuse)
        Socket_EnableOption(server.fd, SO_REUSEADDR);
    return 0;
}

int TCPServer_InitializePtr(bool reuse, Owned<TCPServer>& out)
{
    return InitializePtrOrPrint<TCPServer_Initialize>("TCPServer_Initialize", out, reuse);
}

int TCPServer_Listen(TCPServer& server, uint16_t port, TCPServerCallback onAccept)
{
    wrintf("TCPServer_Listen(%u);\r\n", port);
    server.port = port;

    const SocketAddress local(INADDR_ANY, port);
    if (bind(server.fd.Get(), local.Raw(), sizeof local) != 0)
        return FailToListen(server, -1);
    if (listen(server.fd.Get(), kBacklog) != 0)
        return FailToListen(server, -2);
    server.onAccept = onAccept;
    return 0;
}

void TCPServer_Work(TCPServer& server, MonotonicMs /*now*/)
{
    SocketAddress peer;
    socklen_t peerSize = sizeof peer;
    // The listening socket is non-blocking, so this returns at once when nobody waits.
    Descriptor accepted(accept4(server.fd.Get(), peer.Raw(), &peerSize, SOCK_CLOEXEC));
    if (!accepted)
        return;
    std::printf("newFd: %i\r\n", accepted.Get());

    Owned<Socket> socket;
    // With a descriptor to take over, the address and port given here are not used.
    if (const int result = Socket_InitializePtr(SOCK_STREAM, IPPROTO_TCP, INADDR_ANY, 0, &accepted, socket)) {
        wrintf("Socket_InitializePtr: %i\r\n", result);
        // The descriptor is moved only on the path that returns 0, so after a failure it is still
        // in `accepted`.
        Socket_Shutdown(accepted);
        return;
    }
    // On Linux an accepted socket does not inherit non-blocking mode from the listening one.
    Socket_SetNonBlocking(socket->fd);
    socket->peer = peer;
    server.onAccept(socket); // What it leaves in `socket` is closed on return.
}

void TCPServer_Disconnect(TCPServer& server)
{
    server.fd.Close();
}

void TCPServer_Dispose(TCPServer& server)
{
    TCPServer_Disconnect(server);
}

void TCPServer_DisposePtr(Owned<TCPServer>& server)
{
    server.reset();
}
