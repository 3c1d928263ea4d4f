/*
 * Opens, reads, writes and closes IPv4 sockets without waiting on them. A connect is only started
 * here: the first write that finds it complete records that in `established`, while reads go
 * straight to `recv`. System call results are folded into one scheme, a count, 0 for nothing now
 * and -1 for failure, and the verdict rests on `errno`, so nothing may disturb it between a failed
 * call and the check.
 */
#include "network/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>

namespace {

/// Turns the result of `recv` or `send` into ours.
int Transferred(Socket& socket, ssize_t result)
{
    if (result >= 0)
        return static_cast<int>(result);
    // Reached only for a negative result, where `errno` is still that of `recv` or `send`.
    if (Socket_WouldBlock())
        return 0;
    socket.state = Socket::State::Error;
    return -1;
}

/// 1 once the connect has completed; 0 while it is under way; -1 when it has failed, with its error in `errno`.
int ConnectOutcome(Socket& socket)
{
    if (socket.established)
        return 1;
    // The zero timeout makes this a question, not a wait. A `poll` that itself fails counts as
    // under way, so the next write asks again.
    pollfd writable = {.fd = socket.fd.Get(), .events = POLLOUT, .revents = 0};
    if (poll(&writable, 1, 0) <= 0)
        return 0;

    int error = 0;
    socklen_t size = sizeof error;
    // A failed connect makes the socket writable too, so only `SO_ERROR` tells success from
    // refusal.
    if (getsockopt(socket.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        // `getsockopt` hands a refusal over in `error` and leaves `errno` alone; when the call
        // itself fails, `errno` already holds the reason.
        errno = error != 0 ? error : errno;
        socket.state = Socket::State::Error;
        return -1;
    }
    socket.established = true;
    return 1;
}

} // namespace

std::optional<IPv4> IPv4_Parse(std::string_view text)
{
    std::array<char, INET_ADDRSTRLEN> terminated{};
    if (text.size() >= terminated.size())
        return std::nullopt;
    text.copy(terminated.data(), text.size());

    in_addr address{};
    if (inet_pton(AF_INET, terminated.data(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

SocketAddress::SocketAddress(IPv4 address, uint16_t port) : sockaddr_in{}
{
    sin_family = AF_INET;
    sin_addr.s_addr = htonl(address);
    sin_port = htons(port);
}

int Socket_Initialize(Socket& socket, int type, int protocol, IPv4 address, uint16_t port, Descriptor* existing)
{
    // The other arguments are ignored here, `peer` stays as it was and the descriptor keeps its
    // blocking mode, so the caller sets both, as `TCPServer_Work` does.
    if (existing) {
        socket.fd = std::move(*existing);
        socket.state = Socket::State::Connected;
        socket.established = true;
        return 0;
    }

    socket.fd = Socket_Open(type, protocol);
    if (!socket.fd)
        return -1;
    socket.peer = SocketAddress(address, port);
    // A datagram socket is connected at once; a stream shows it to the first write that finds it done.
    socket.established = connect(socket.fd.Get(), socket.peer.Raw(), sizeof socket.peer) == 0;
    socket.state = Socket::State::Connecting;
    return 0;
}

int Socket_InitializePtr(int type, int protocol, IPv4 address, uint16_t port, Descriptor* existing, Owned<Socket>& out)
{
    return InitializePtrOrPrint<Socket_Initialize>("Socket_Initialize", out, type, protocol, address, port, existing);
}

int Socket_Read(Socket& socket, MutableBytes buffer)
{
    if (!socket.fd)
        return -1;
    // Set before the result is known, so that a failure in `Transferred` has the last word.
    socket.state = Socket::State::Connected;
    const ssize_t result = recv(socket.fd.Get(), buffer.data(), buffer.size(), 0);
    // A read into an empty buffer also gives 0 and says nothing about the peer.
    if (result == 0 && !buffer.empty())
        socket.peerClosed = true;
    return Transferred(socket, result);
}

int Socket_Write(Socket& socket, Bytes data)
{
    if (!socket.fd)
        return -1;
    // Bytes offered before the connect has completed would only fail, once for each try.
    if (const int outcome = ConnectOutcome(socket); outcome <= 0)
        return outcome;
    // May take only part: with 1000 bytes offered and 300 taken it returns 300, and the caller
    // offers the rest again.
    return Transferred(socket, send(socket.fd.Get(), data.data(), data.size(), MSG_NOSIGNAL));
}

int Socket_Disconnect(Socket& socket)
{
    socket.fd.Close();
    socket.state = Socket::State::Closed;
    return 1;
}

int Socket_Dispose(Socket& socket)
{
    return Socket_Disconnect(socket);
}

void Socket_DisposePtr(Owned<Socket>& socket)
{
    socket.reset();
}

Descriptor Socket_Open(int type, int protocol)
{
    // Both flags are set as the socket is created, so no other thread can start a program that
    // inherits it in between.
    return Descriptor(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
}

void Socket_SetNonBlocking(const Descriptor& fd)
{
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
}

bool Socket_EnableOption(const Descriptor& fd, int option)
{
    const int on = 1;
    return setsockopt(fd.Get(), SOL_SOCKET, option, &on, sizeof on) == 0;
}

void Socket_Shutdown(Descriptor& fd)
{
    // `shutdown` ends the connection even if another descriptor still refers to it, which closing
    // this one would not.
    if (fd)
        shutdown(fd.Get(), SHUT_RDWR);
    fd.Close();
}

bool Socket_WouldBlock()
{
    return errno == EAGAIN;
}
