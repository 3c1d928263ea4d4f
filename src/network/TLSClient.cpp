/*
 * Runs a TLS client session over a non-blocking `Socket` with Mbed TLS. `TLSClient_Connect` is
 * called until it stops returning pending: it seeds the random generator, loads the CA bundle,
 * resolves the host, opens the socket and sets up the session. The handshake is not a step of its
 * own; the library carries it out inside the first reads and writes, so `Ready` means only that
 * these may begin. The library reaches the socket through two callbacks, and its errors are kept
 * in `fatalError`, which bars further connects.
 */
#include "network/TLSClient.h"

#include "Libs/Log.h"
#include "Libs/StringFunctions.h"
#include "network/Orva_DNSClient.h"

#include <mbedtls/version.h>

// All that differs between Mbed TLS 3.6 on the board and 2.28 on a Debian machine.
#if MBEDTLS_VERSION_MAJOR >= 3

#include <psa/crypto.h>

// Version 3 needs its PSA part started before a TLS 1.3 handshake. Starting it again is harmless,
// so each client may do so.
int TLSClient_StartLibrary()
{
    return psa_crypto_init();
}

namespace {

void RequireTLS12(mbedtls_ssl_config& config)
{
    mbedtls_ssl_conf_min_tls_version(&config, MBEDTLS_SSL_VERSION_TLS1_2);
}

/// TLS 1.3 may report a session ticket between the data.
bool IsNotice(int result)
{
    return result == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET;
}

} // namespace

#else

int TLSClient_StartLibrary()
{
    return 0;
}

namespace {

void RequireTLS12(mbedtls_ssl_config& config)
{
    // On the wire TLS 1.2 carries the version number 3.3, hence the two constants.
    mbedtls_ssl_conf_min_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
}

bool IsNotice(int /*result*/)
{
    return false;
}

} // namespace

#endif

namespace {

using State = TLSClient::State;

constexpr uint32_t kHostCapacity = 8;
constexpr std::string_view kPersonalisation = "tlsclient";

/// A server that refuses, or is down, is asked once a second rather than on every pass of its user.
constexpr uint64_t kSocketRetryMs = 1000;

// The library's way to the socket.

/// Whether the socket has no error pending. Asking takes the error away.
bool tlsclient_tcp_connected(const Descriptor& fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A count passes unchanged, so 1400 bytes taken stay 1400. A 0 becomes `wait`, the code by which
// the library gives up for now and lets its caller try again; handing it the 0 itself would not
// say that.
int ToLibraryResult(const Socket& socket, int result, int wait)
{
    if (result > 0)
        return result;
    return result < 0 && tlsclient_tcp_connected(socket.fd) ? MBEDTLS_ERR_SSL_INTERNAL_ERROR : wait;
}

// `context` is the `Socket` that `StartSession` registered, so that record must live as long as
// the session uses it.
int tlsclient_bio_send(void* context, const unsigned char* data, size_t length)
{
    Socket& socket = *static_cast<Socket*>(context);
    return ToLibraryResult(socket, Socket_Write(socket, {data, length}), MBEDTLS_ERR_SSL_WANT_WRITE);
}

int tlsclient_bio_recv(void* context, unsigned char* buffer, size_t size)
{
    Socket& socket = *static_cast<Socket*>(context);
    return ToLibraryResult(socket, Socket_Read(socket, {buffer, size}), MBEDTLS_ERR_SSL_WANT_READ);
}

// The steps of a connect.

/// Whether a call has succeeded; logs it when not.
bool Check(const char* call, int result)
{
    if (result != 0)
        wrintf("TLSClient: %s failed: %d\n", call, result);
    return result == 0;
}

bool Seed(TLSClient& client)
{
    const Bytes personal = AsBytes(kPersonalisation);
    // The order matters: the seeding runs only once the library has started. The generator keeps a
    // pointer to `entropy` and draws on it again later, so both live in the client.
    return Check("psa_crypto_init", TLSClient_StartLibrary()) &&
           Check("mbedtls_ctr_drbg_seed", mbedtls_ctr_drbg_seed(&client.random, mbedtls_entropy_func, &client.entropy,
                                                                personal.data(), personal.size()));
}

bool LoadCABundle(TLSClient& client)
{
    // An empty path fails the connect before any name is resolved or socket opened.
    if (client.caBundlePath[0] == '\0') {
        wrintf("TLSClient: CA bundle path not set.\n");
        return false;
    }
    // A positive result counts the certificates that were skipped; the others serve.
    const int result = mbedtls_x509_crt_parse_file(&client.caChain, client.caBundlePath.data());
    // With 3 certificates skipped the result 3 becomes 0 and passes; a negative code stays as it
    // is and fails.
    return Check("mbedtls_x509_crt_parse_file", std::min(result, 0));
}

bool Prepare(TLSClient& client)
{
    // Runs on every connect attempt, pending ones included, so what has succeeded is remembered.
    // Parsing the bundle again would append the same certificates to the chain once more.
    client.seeded = client.seeded || Seed(client);
    client.caLoaded = client.seeded && (client.caLoaded || LoadCABundle(client));
    return client.caLoaded;
}

int OpenSocket(TLSClient& client, MonotonicMs now)
{
    // After a socket error at 5000 the next attempt is due at 6000; calls up to 5999 return here
    // without resolving or opening anything.
    if (now < client.nextSocketAt)
        return kConnectPending;

    IPv4 address = 0;
    const DNSResolveStatus status = Orva_DNSClient_Resolve(client.host.View(), &address, now);
    if (status == DNSResolveStatus::Pending)
        return kConnectPending;
    if (status == DNSResolveStatus::Failed) {
        wrintf("TLSClient: DNS resolve failed: %i\n", ToUnderlying(status));
        return kConnectFailed;
    }

    Socket_DisposePtr(client.socket);
    if (!Check("Socket_InitializePtr",
               Socket_InitializePtr(SOCK_STREAM, IPPROTO_TCP, address, client.port, nullptr, client.socket)))
        return kConnectFailed;
    // A connect still under way has no error pending and passes. The handshake may then start
    // early: `Socket_Write` gives 0 until the connect completes, and the library is told to wait.
    if (!tlsclient_tcp_connected(client.socket->fd)) {
        wrintf("TLSClient: Socket not connected, waiting for connection...\n");
        client.nextSocketAt = now + kSocketRetryMs;
        return kConnectPending;
    }
    return kConnectReady;
}

bool StartSession(TLSClient& client)
{
    mbedtls_ssl_config& config = client.config;
    if (!Check("mbedtls_ssl_config_defaults",
               mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT)))
        return false;
    // The handshake fails unless the server's certificate leads to one in `caChain`.
    mbedtls_ssl_conf_authmode(&config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &client.random);
    mbedtls_ssl_conf_ca_chain(&config, &client.caChain, nullptr);
    RequireTLS12(config);

    // A context is set up only once, and an earlier attempt may have come this far.
    mbedtls_ssl_free(&client.tls);
    mbedtls_ssl_init(&client.tls);
    // The host name is sent to the server and also compared with its certificate, so it must be
    // the name and not the resolved address.
    if (!Check("mbedtls_ssl_setup", mbedtls_ssl_setup(&client.tls, &config)) ||
        !Check("mbedtls_ssl_set_hostname", mbedtls_ssl_set_hostname(&client.tls, client.host.CString())))
        return false;
    // The library keeps this bare pointer. `OpenSocket` may replace the socket only because a new
    // session is set up right after it.
    mbedtls_ssl_set_bio(&client.tls, client.socket.get(), tlsclient_bio_send, tlsclient_bio_recv, nullptr);
    return true;
}

int TryConnect(TLSClient& client, MonotonicMs now)
{
    if (!Prepare(client))
        return kConnectFailed;
    if (const int result = OpenSocket(client, now); result != kConnectReady)
        return result;
    return StartSession(client) ? kConnectReady : kConnectFailed;
}

template <auto LibraryCall, class Span>
int Transfer(TLSClient& client, Span bytes)
{
    // After a fatal error each further call repeats that error's code; without one, a client that
    // is not ready gets the bad input code.
    if (client.state != State::Ready)
        return client.fatalError != 0 ? client.fatalError : MBEDTLS_ERR_SSL_BAD_INPUT_DATA;

    const int result = LibraryCall(&client.tls, bytes.data(), bytes.size());
    // Either direction can turn up in either call, since a read may have to send handshake data
    // first and a write may have to receive some.
    if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE || IsNotice(result))
        return 0;
    if (result < 0) {
        // Kept for good: `TLSClient_Connect` refuses from now on. A peer's orderly close comes as
        // a negative code too and ends up here.
        client.fatalError = result;
        client.state = State::Error;
    }
    return result;
}

} // namespace

TLSClient::TLSClient()
{
    // Each part is initialised up front, so the destructor can free them all however far a connect
    // has come.
    mbedtls_ssl_init(&tls);
    mbedtls_ssl_config_init(&config);
    mbedtls_ctr_drbg_init(&random);
    mbedtls_entropy_init(&entropy);
    mbedtls_x509_crt_init(&caChain);
}

TLSClient::~TLSClient()
{
    // Goes first, because the closing message still needs the session and the socket.
    TLSClient_Disconnect(*this);
    mbedtls_x509_crt_free(&caChain);
    // The session refers to `config`, and `random` to `entropy`, so each goes before what it
    // refers to.
    mbedtls_ssl_free(&tls);
    mbedtls_ssl_config_free(&config);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
}

int TLSClient_Initialize(TLSClient& client, std::string_view host, uint16_t port)
{
    client.port = port;
    return wString_Initialize(client.host, kHostCapacity) == 0 ? wString_Set(client.host, host) : -1;
}

int TLSClient_InitializePtr(std::string_view host, uint16_t port, Owned<TLSClient>& out)
{
    return InitializePtr<TLSClient_Initialize>(out, host, port);
}

void TLSClient_SetCABundle(TLSClient& client, std::string_view path)
{
    // The precision bounds the copy, since a view need not end in a terminator.
    String_snprintf(client.caBundlePath, "%.*s", PRINTF_VIEW(path));
}

int TLSClient_Connect(TLSClient& client, MonotonicMs now)
{
    if (client.state == State::Ready)
        return kConnectReady;
    // A disconnect is final for this record, unlike for `TCPClient`. A failure without a library
    // error, such as a name that did not resolve, may be tried again.
    if (client.state == State::Disconnected || client.fatalError != 0)
        return kConnectFailed;

    const int result = TryConnect(client, now);
    if (result == kConnectReady)
        client.state = State::Ready;
    else
        client.state = result == kConnectPending ? State::Connecting : State::Error;
    return result;
}

int TLSClient_Read(TLSClient& client, MutableBytes buffer)
{
    return Transfer<mbedtls_ssl_read>(client, buffer);
}

int TLSClient_Write(TLSClient& client, Bytes data)
{
    // After a 0 for want of room, the library expects the same data again with the same length. A
    // positive result may be less than offered.
    return Transfer<mbedtls_ssl_write>(client, data);
}

int TLSClient_Disconnect(TLSClient& client)
{
    // Has to precede the socket's disposal, as the message leaves through `tlsclient_bio_send`. It
    // is tried once and its result ignored, so the peer may not get it.
    if (client.state == State::Ready)
        mbedtls_ssl_close_notify(&client.tls);
    Socket_DisposePtr(client.socket);
    client.state = State::Disconnected;
    return 1;
}

void TLSClient_Dispose(TLSClient& client)
{
    // Rebuilding in place frees everything yet leaves a valid record at the same address. It needs
    // `TLSClient_Initialize` and its bundle path again before use.
    std::destroy_at(&client);
    std::construct_at(&client);
}

void TLSClient_DisposePtr(Owned<TLSClient>& client)
{
    client.reset();
}

void TLSClient_Interface_DisposePtr(Owned<TLSClient>& client)
{
    TLSClient_DisposePtr(client);
}

ClientInterface TLSClient_Interface(Owned<TLSClient>& client)
{
    // The first four are bound to the record and the last to its owner, so `client` must hold a
    // record now and must not move while the interface is in use.
    return {Bind<TLSClient_Connect>(*client), Bind<TLSClient_Read>(*client), Bind<TLSClient_Write>(*client),
            Bind<TLSClient_Disconnect>(*client), Bind<TLSClient_Interface_DisposePtr>(client)};
}
