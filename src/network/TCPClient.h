#pragma once

#include "network/SocketClient.h"

/// A TCP connection to a named host. After an error or a long silence, disconnect and connect again.
struct TCPClient : SocketClient {};

/// Returns 0; -1 without memory.
[[nodiscard]] int TCPClient_Initialize(TCPClient& client, std::string_view host, uint16_t port);

/// Returns 0; -1 without memory for the record; -2, printed, without memory for the host.
[[nodiscard]] int TCPClient_InitializePtr(std::string_view host, uint16_t port, Owned<TCPClient>& out);

/// Returns `kConnectPending` while the name is being resolved; `kConnectFailed`; `kConnectReady` as soon as the connect
/// has been started, and from then on until a disconnect. A refusal shows as an error of a later read or write; until
/// the connect completes, writes take nothing.
[[nodiscard]] int TCPClient_Connect(TCPClient& client, MonotonicMs now);

/// As `Socket_Read` and `Socket_Write`; -1 while not connected.
[[nodiscard]] int TCPClient_Read(TCPClient& client, MutableBytes buffer);
[[nodiscard]] int TCPClient_Write(TCPClient& client, Bytes data);

/// Whether the connection is over, which a read of 0 does not tell by itself: the peer has refused it or broken it off,
/// a write has failed, or there is no socket. Only a disconnect and a new connect help then.
[[nodiscard]] bool TCPClient_HasEnded(const TCPClient& client);

/// Whether the peer sends nothing more: a read has found the end of the stream. The peer may have closed only its own
/// side and still take what is sent; if it has closed altogether, it answers data with a reset, and the first write
/// after that has come back fails (on loopback the second write, over a network a later one).
[[nodiscard]] bool TCPClient_PeerHasFinished(const TCPClient& client);

/// Returns 1.
int TCPClient_Disconnect(TCPClient& client);

void TCPClient_Dispose(TCPClient& client);
void TCPClient_DisposePtr(Owned<TCPClient>& client);
void TCPClient_Interface_DisposePtr(Owned<TCPClient>& client);

/// The operations on `client`, without `DisposePtr`.
ClientInterface TCPClient_Interface(TCPClient& client);

/// All five operations. `client` holds a record, and stays where it is while they are used.
ClientInterface TCPClient_Interface(Owned<TCPClient>& client);
