#pragma once

#include "Libs/Bytes.h"
#include "Libs/Descriptor.h"
#include "Libs/WAllocator.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

/// An IPv4 address in host byte order.
using IPv4 = uint32_t;

/// The address in a text such as "10.1.2.3"; nothing for any other text.
[[nodiscard]] std::optional<IPv4> IPv4_Parse(std::string_view text);

/// An address and a port as the system calls take them.
struct SocketAddress : sockaddr_in {
    SocketAddress() : SocketAddress(INADDR_ANY, 0) {}
    SocketAddress(IPv4 address, uint16_t port);

    IPv4 Address() const { return ntohl(sin_addr.s_addr); }
    uint16_t Port() const { return ntohs(sin_port); }
    bool operator==(const SocketAddress& other) const { return Address() == other.Address() && Port() == other.Port(); }

    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(this); }
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(this); }
};

/// One non-blocking IPv4 connection.
struct Socket {
    enum class State {
        Error = -1, ///< A read or a write has failed.
        Closed = 0,
        Connecting = 1,
        Connected = 2, ///< Accepted, or read from at least once.
    };

    Descriptor fd;
    State state = State::Closed;
    SocketAddress peer;

    /// A read has found the end of the stream: the peer sends nothing more, and every read gives 0 from now on. It may
    /// still take what is sent. An empty datagram reads the same, so only a stream may go by it.
    bool peerClosed = false;

    /// The connect has completed, so that a write can carry bytes. An accepted socket has it from the start.
    bool established = false;
};

/// Opens a socket and starts its connect, whose outcome shows in later reads and writes. With `existing` it only takes
/// that descriptor over. Returns 0; -1 when no socket can be opened.
[[nodiscard]] int Socket_Initialize(Socket& socket, int type, int protocol, IPv4 address, uint16_t port,
                                    Descriptor* existing = nullptr);

/// Returns 0; -1 without memory; -2, printed, when no socket can be opened.
[[nodiscard]] int Socket_InitializePtr(int type, int protocol, IPv4 address, uint16_t port, Descriptor* existing,
                                       Owned<Socket>& out);

/// The bytes read; 0 when there are none now, and when the peer has closed, which `peerClosed` tells apart; -1 when
/// closed or on an error.
[[nodiscard]] int Socket_Read(Socket& socket, MutableBytes buffer);

/// The bytes taken, or 0 when there is no room now or the connect is still under way, in which case nothing is sent;
/// -1 when closed, on an error, or when the connect has failed. Never raises SIGPIPE.
[[nodiscard]] int Socket_Write(Socket& socket, Bytes data);

/// Both return 1.
int Socket_Disconnect(Socket& socket);
int Socket_Dispose(Socket& socket);

void Socket_DisposePtr(Owned<Socket>& socket);

// For those who work on a bare descriptor.

/// A new non-blocking IPv4 socket; closed on failure, with `errno` set.
[[nodiscard]] Descriptor Socket_Open(int type, int protocol);

void Socket_SetNonBlocking(const Descriptor& fd);

/// Turns on an option such as `SO_REUSEADDR`. False on failure, with `errno` set.
bool Socket_EnableOption(const Descriptor& fd, int option);

/// Ends both directions and closes. A closed descriptor is left alone.
void Socket_Shutdown(Descriptor& fd);

/// Whether the system call that has just failed only asks to be tried again later.
bool Socket_WouldBlock();
