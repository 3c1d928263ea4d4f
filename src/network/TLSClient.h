#pragma once

#include "Libs/wString.h"
#include "network/ClientInterface.h"
#include "network/Socket.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>

/// One TLS connection, 1.2 or later, to a server whose certificate must carry the host's name and chain to the CA
/// bundle. A client is not used twice: after a disconnect or a failed read or write, make a new one.
struct TLSClient {
    enum class State { Error = -1, New = 0, Connecting = 1, Ready = 3, Disconnected = 4 };

    wString host;
    uint16_t port = 0;
    State state = State::New;
    std::array<char, 256> caBundlePath{};
    Owned<Socket> socket;
    MonotonicMs nextSocketAt = 0; ///< After a socket that failed, none is opened before this.
    int fatalError = 0;           ///< Once set, `tls` is not touched again: the library forbids it.

    // These point at each other, so the record stays where it is.
    mbedtls_ssl_context tls;
    mbedtls_ssl_config config;
    mbedtls_ctr_drbg_context random;
    mbedtls_entropy_context entropy;
    mbedtls_x509_crt caChain;
    bool seeded = false;
    bool caLoaded = false;

    TLSClient();
    TLSClient(const TLSClient&) = delete;
    TLSClient& operator=(const TLSClient&) = delete;
    ~TLSClient();
};

/// Both return 0; -1 without memory.
[[nodiscard]] int TLSClient_Initialize(TLSClient& client, std::string_view host, uint16_t port);
[[nodiscard]] int TLSClient_InitializePtr(std::string_view host, uint16_t port, Owned<TLSClient>& out);

/// Names the PEM file of trusted certificates, cut at 255 characters. Without one every connect fails.
void TLSClient_SetCABundle(TLSClient& client, std::string_view path);

/// Returns `kConnectReady`, `kConnectPending`, or `kConnectFailed` with the reason logged. It waits for neither
/// handshake: they run inside the first reads and writes, and a bad certificate shows as an error there. A socket
/// whose connect has failed already stays pending, and the next one is opened a second later at the earliest.
[[nodiscard]] int TLSClient_Connect(TLSClient& client, MonotonicMs now);

/// Both return the bytes moved; 0 when none can be now; a negative Mbed TLS code, which every later call repeats.
/// After a write that gave 0, the next one must offer the same bytes.
[[nodiscard]] int TLSClient_Read(TLSClient& client, MutableBytes buffer);
[[nodiscard]] int TLSClient_Write(TLSClient& client, Bytes data);

/// Tells the peer and closes. Returns 1.
int TLSClient_Disconnect(TLSClient& client);

void TLSClient_Dispose(TLSClient& client);
void TLSClient_DisposePtr(Owned<TLSClient>& client);
void TLSClient_Interface_DisposePtr(Owned<TLSClient>& client);

/// All five operations. `client` holds a record, and stays where it is while they are used.
ClientInterface TLSClient_Interface(Owned<TLSClient>& client);

/// Starts what the installed version of Mbed TLS needs before its first use. Returns 0, or the library's code.
[[nodiscard]] int TLSClient_StartLibrary();
