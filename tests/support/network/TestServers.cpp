/*
 * Gives the network tests their peers on loopback: plain or TLS stream servers, with HTTP on top,
 * a datagram server with a name server on top, a counter of opening segments and a port whose
 * queue is full. The servers and the counter work in Poll, called from a worker task, so their
 * sockets must not block. A stream server accepts, moves each connection's bytes and then calls
 * Serve, whose replies leave on the following turn. Failed set-up aborts the process.
 */
#include "support/network/TestServers.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/Orva_DNSClient.h"
#include "support/network/TestAuthority.h"

#include <mbedtls/ssl.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace {

constexpr size_t kChunkSize = 16 * 1024;
constexpr size_t kDNSHeaderSize = 12;

void Require(bool success, const char* what)
{
    if (!success) {
        std::perror(what);
        std::abort();
    }
}

/// Fills in the port when it was left open.
Descriptor BindLoopback(int type, SocketAddress& address)
{
    Descriptor fd = Socket_Open(type, 0);
    Socket_EnableOption(fd, SO_REUSEADDR);
    socklen_t size = sizeof address;
    // With port 0 the kernel picks one at bind, and getsockname writes it back into the caller's
    // address, from which Port() then reads. The address member is therefore declared before its
    // socket in both servers.
    Require(bind(fd.Get(), address.Raw(), size) == 0 && getsockname(fd.Get(), address.Raw(), &size) == 0, "bind");
    return fd;
}

/// The kernel's delays run on the real clock, which the test clock outruns.
void AvoidDelays(const Descriptor& fd)
{
    const int on = 1;
    // Nagle's algorithm would hold back small writes. The kernel may leave quick-acknowledge mode
    // again by itself, so Poll repeats this call.
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The plain connection, in the terms of Mbed TLS.

int ToLibraryResult(ssize_t result, int wait)
{
    // Gives plain sockets the codes of Mbed TLS, so that Poll can judge both kinds alike. The end
    // of the stream passes through as 0.
    if (result >= 0)
        return static_cast<int>(result);
    return Socket_WouldBlock() ? wait : MBEDTLS_ERR_SSL_CONN_EOF;
}

int SendPlain(void* fd, const unsigned char* data, size_t size)
{
    // Without MSG_NOSIGNAL a send to a peer that has gone would raise SIGPIPE and end the test
    // process.
    return ToLibraryResult(send(static_cast<Descriptor*>(fd)->Get(), data, size, MSG_NOSIGNAL),
                           MBEDTLS_ERR_SSL_WANT_WRITE);
}

int ReceivePlain(void* fd, unsigned char* buffer, size_t size)
{
    return ToLibraryResult(recv(static_cast<Descriptor*>(fd)->Get(), buffer, size, 0), MBEDTLS_ERR_SSL_WANT_READ);
}

std::string HostOf(Bytes query)
{
    ByteReader reader(query);
    reader.Take(kDNSHeaderSize);
    std::string host;
    while (const auto length = reader.Read<uint8_t>())
        host.append(host.empty() ? "" : ".").append(AsText(reader.Take(length)));
    return host;
}

} // namespace

// The library keeps pointers from context to config and from config to chain and key, and the
// context also holds the address of the connection's fd. A connection must therefore stay where it
// was made, which the server's deque ensures, as emplace_back does not move its elements.
struct TestConnection::Session {
    mbedtls_ssl_config config;
    mbedtls_ssl_context context;
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;

    Session(Descriptor& fd, const TestCertificate& certificate)
    {
        mbedtls_ssl_config_init(&config);
        mbedtls_ssl_init(&context);
        mbedtls_x509_crt_init(&chain);
        mbedtls_pk_init(&key);

        certificate.Load(chain, key);
        mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT);
        mbedtls_ssl_conf_rng(&config, TestRandom, nullptr);
        Require(mbedtls_ssl_conf_own_cert(&config, &chain, &key) == 0 && mbedtls_ssl_setup(&context, &config) == 0,
                "TLS set-up");
        mbedtls_ssl_set_bio(&context, &fd, SendPlain, ReceivePlain, nullptr);
    }

    ~Session()
    {
        mbedtls_ssl_free(&context);
        mbedtls_ssl_config_free(&config);
        mbedtls_x509_crt_free(&chain);
        mbedtls_pk_free(&key);
    }
};

// The session gets the member fd, not the parameter that was moved from. As fd is declared before
// tls, it exists when the session takes its address, and it outlives the session.
TestConnection::TestConnection(Descriptor accepted, const TestCertificate* certificate)
    : fd(std::move(accepted)), tls(certificate ? std::make_unique<Session>(fd, *certificate) : nullptr)
{
}

TestConnection::~TestConnection() = default;

void TestConnection::Send(std::string_view bytes)
{
    unsent += bytes;
}

void TestConnection::Reset()
{
    // A linger time of zero makes close discard unsent data and send a reset in place of the usual
    // orderly end.
    const linger abrupt = {.l_onoff = 1, .l_linger = 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    fd.Close();
}

void TestConnection::Poll()
{
    if (!fd)
        return;

    std::array<uint8_t, kChunkSize> chunk;
    int count = 0;
    // Reads until nothing is left for now. For TLS, mbedtls_ssl_read also carries the handshake
    // forward, so there is no separate step for it.
    while ((count = tls ? mbedtls_ssl_read(&tls->context, chunk.data(), chunk.size())
                        : ReceivePlain(&fd, chunk.data(), chunk.size())) > 0)
        received += AsText(Bytes(chunk).first(count));
    // The two WANT codes mean only that nothing more can be done yet. A 0 or another error ends
    // the connection, and bytes still unsent are then dropped.
    peerClosed = count != MBEDTLS_ERR_SSL_WANT_READ && count != MBEDTLS_ERR_SSL_WANT_WRITE;
    AvoidDelays(fd);

    while (!peerClosed && !unsent.empty()) {
        const Bytes next = AsBytes(unsent).first(std::min(unsent.size(), kChunkSize));
        count =
            tls ? mbedtls_ssl_write(&tls->context, next.data(), next.size()) : SendPlain(&fd, next.data(), next.size());
        if (count <= 0)
            break;
        unsent.erase(0, count);
    }
    // Waits for an empty queue, so that the end of the stream follows the last byte. Clearing the
    // flag keeps later turns from repeating the shutdown.
    if (finishing && unsent.empty()) {
        shutdown(fd.Get(), SHUT_WR);
        finishing = false;
    }
    if (peerClosed || (closing && unsent.empty()))
        fd.Close();
}

TCPTestServer::TCPTestServer(uint16_t port, const TestCertificate* shown)
    : certificate(shown), address(INADDR_LOOPBACK, port), listener(BindLoopback(SOCK_STREAM, address)),
      task(StateMachineWorker_CreateTask<[](TCPTestServer& self, MonotonicMs now) { self.Poll(now); }>(*this, "Peer"))
{
    Require(listen(listener.Get(), SOMAXCONN) == 0, "listen");
}

void TCPTestServer::Poll(MonotonicMs /*now*/)
{
    while (Descriptor accepted{accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)})
        connections.emplace_back(std::move(accepted), certificate);
    for (TestConnection& connection : connections) {
        connection.Poll();
        Serve(connection);
    }
}

HTTPTestReply HTTPTestReply::With(int status, std::string_view body, std::string_view headers)
{
    const std::string head = Format("HTTP/1.1 %i Status\r\n%.*sContent-Length: %zu\r\n\r\n", status,
                                    static_cast<int>(headers.size()), std::string(headers).c_str(), body.size());
    return {head + std::string(body)};
}

HTTPTestReply HTTPTestReply::CutShort(std::string_view body)
{
    HTTPTestReply reply = Ok(body);
    // For a body of 5 bytes the head still says 5, but (5 + 1) / 2 = 3 are cut, and 2 are sent
    // before the close.
    reply.bytes.resize(reply.bytes.size() - (body.size() + 1) / 2);
    return reply;
}

std::string HTTPTestServer::Url(std::string_view target) const
{
    return Format("%s://localhost:%u%.*s", certificate ? "https" : "http", Port(), PRINTF_VIEW(target));
}

void HTTPTestServer::Serve(TestConnection& connection)
{
    constexpr std::string_view kLength = "Content-Length: ";
    std::string& text = connection.received;
    // Until head and body are complete the text stays untouched, and a later turn looks at it
    // again from the start.
    const size_t blankLine = text.find("\r\n\r\n");
    if (blankLine == text.npos)
        return;

    HTTPTestRequest request{.head = text.substr(0, blankLine + 4)};
    const size_t lengthAt = request.head.find(kLength);
    const size_t length = lengthAt == text.npos ? 0 : std::stoul(request.head.substr(lengthAt + kLength.size()));
    if (text.size() < request.head.size() + length)
        return;

    request.method = text.substr(0, text.find(' '));
    const size_t targetAt = request.method.size() + 1;
    request.target = text.substr(targetAt, text.find(" HTTP/") - targetAt);
    request.body = text.substr(request.head.size(), length);
    text.erase(0, request.head.size() + length);
    requests.push_back(request);

    // Asks contains first, because operator[] alone would add an empty reply for an unknown
    // target.
    const HTTPTestReply reply = replies.contains(request.target) ? replies[request.target] : otherwise(request);
    connection.Send(reply.bytes);
    if (reply.close)
        connection.Close();
}

TCPAttemptCounter::TCPAttemptCounter(uint16_t port)
    : watched(port), fd(socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP)),
      task(StateMachineWorker_CreateTask<[](TCPAttemptCounter& self, MonotonicMs now) { self.Poll(now); }>(*this,
                                                                                                           "Counter"))
{
    Require(static_cast<bool>(fd), "raw socket");
}

void TCPAttemptCounter::Poll(MonotonicMs /*now*/)
{
    constexpr uint8_t kSyn = 0x02, kAck = 0x10;
    std::array<uint8_t, kChunkSize> buffer;
    for (ssize_t size; (size = recv(fd.Get(), buffer.data(), buffer.size(), 0)) > 0;) {
        ByteReader segment(Bytes(buffer).first(size));
        // The low four bits give the header's length in words of 4 bytes: 0x45 means 5 * 4 = 20.
        segment.Take(4u * (buffer[0] & 0x0F)); // The IP header.
        segment.Take(sizeof(uint16_t));        // The source port.
        const auto destination = segment.Read<uint16_t>();
        segment.Take(9); // The sequence and acknowledgement numbers, and the header's length.
        const auto flags = segment.Read<uint8_t>();
        // An opening segment has SYN without ACK; the answer to it has both and is not counted. A
        // repeated opening segment counts again.
        attempts += segment.Ok() && destination == watched && (flags & (kSyn | kAck)) == kSyn;
    }
}

UnansweredPort::UnansweredPort(uint16_t port)
{
    SocketAddress address(INADDR_LOOPBACK, port);
    listener = BindLoopback(SOCK_STREAM, address);
    Require(listen(listener.Get(), 0) == 0, "listen");

    // The kernel answers for the listener until its queue is full; after that it lets each opening segment go.
    for (;;) {
        Descriptor fd = Socket_Open(SOCK_STREAM, 0);
        connect(fd.Get(), address.Raw(), sizeof address);
        pollfd done = {.fd = fd.Get(), .events = POLLOUT, .revents = 0};
        // Nothing within 200 ms of real time means that the opening segment got no answer, so the
        // queue is full. The earlier descriptors stay open to hold their places.
        if (poll(&done, 1, 200) == 0)
            return;
        Require(queued.size() < 8, "a full queue");
        queued.push_back(std::move(fd));
    }
}

UDPTestServer::UDPTestServer(uint16_t port)
    : address(INADDR_LOOPBACK, port), fd(BindLoopback(SOCK_DGRAM, address)),
      task(StateMachineWorker_CreateTask<[](UDPTestServer& self, MonotonicMs now) { self.Poll(now); }>(*this, "Peer"))
{
    Socket_EnableOption(fd, SO_BROADCAST);
}

void UDPTestServer::SendTo(const SocketAddress& to, Bytes datagram) const
{
    Require(sendto(fd.Get(), datagram.data(), datagram.size(), 0, to.Raw(), sizeof to) >= 0, "sendto");
}

void UDPTestServer::Poll(MonotonicMs /*now*/)
{
    std::array<uint8_t, kChunkSize> buffer;
    socklen_t senderSize = sizeof lastSender;
    // An empty datagram is valid, so 0 does not end the loop as it does for a stream. lastSender
    // is written before the callback runs, which lets Reply reach the right peer.
    for (ssize_t size;
         (size = recvfrom(fd.Get(), buffer.data(), buffer.size(), 0, lastSender.Raw(), &senderSize)) >= 0;) {
        received.emplace_back(buffer.begin(), buffer.begin() + size);
        if (onDatagram)
            onDatagram(received.back());
    }
}

DNSTestServer::DNSTestServer()
{
    Require(Orva_DNSClient_Initialize(INADDR_LOOPBACK, Port()) == 0, "resolver");
    onDatagram = [this](Bytes query) {
        if (const auto known = hosts.find(HostOf(query)); known != hosts.end())
            Reply(Answer(query, known->second));
    };
}

DNSTestServer::~DNSTestServer()
{
    Orva_DNSClient_Dispose();
}

std::vector<uint8_t> DNSTestServer::Answer(Bytes query, IPv4 host, int32_t ttlS)
{
    std::array<uint8_t, 512> buffer;
    ByteWriter out(buffer);
    out.Append(query.first(2));
    for (const int word : {0x8180, 1, 1, 0, 0})
        out.Write<uint16_t>(static_cast<uint16_t>(word));
    out.Append(query.subspan(kDNSHeaderSize));
    // 0xC00C is a pointer, marked by its top two bits, to offset 12, where the question's name
    // begins behind the header.
    for (const int word : {0xC00C, 1, 1}) // The name of the question, type A, class IN.
        out.Write<uint16_t>(static_cast<uint16_t>(word));
    out.Write<int32_t>(ttlS);
    out.Write<uint16_t>(sizeof host);
    out.Write<IPv4>(host);
    return {out.Written().begin(), out.Written().end()};
}
