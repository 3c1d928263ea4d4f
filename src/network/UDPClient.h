#pragma once

#include "network/SocketClient.h"

/// A UDP socket that talks to one named host. Its operations return what those of `TCPClient` do; each read and each
/// write is one datagram.
struct UDPClient : SocketClient {};

[[nodiscard]] int UDPClient_Initialize(UDPClient& client, std::string_view host, uint16_t port);
[[nodiscard]] int UDPClient_InitializePtr(std::string_view host, uint16_t port, Owned<UDPClient>& out);

[[nodiscard]] int UDPClient_Connect(UDPClient& client, MonotonicMs now);
[[nodiscard]] int UDPClient_Read(UDPClient& client, MutableBytes buffer);
[[nodiscard]] int UDPClient_Write(UDPClient& client, Bytes data);
int UDPClient_Disconnect(UDPClient& client);

void UDPClient_Dispose(UDPClient& client);
void UDPClient_DisposePtr(Owned<UDPClient>& client);
