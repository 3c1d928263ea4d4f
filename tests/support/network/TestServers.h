#pragma once

// Peers for the network clients, on real loopback sockets. Each runs as a task of the worker, so it belongs in a
// `WorkerTest` and acts only while the test rotates. The port 0 stands for any free one.

#include "core/worker/StateMachineTask.h"
#include "network/Socket.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TestCertificate;

/// The server's end of a connection.
class TestConnection {
public:
    TestConnection(Descriptor accepted, const TestCertificate* certificate);
    ~TestConnection();

    /// Queues bytes. They leave as the client makes room.
    void Send(std::string_view bytes);

    /// Closes once the queued bytes have left.
    void Close() { closing = true; }

    /// Ends its sending side once the queued bytes have left, and reads on. Plain connections only.
    void Finish() { finishing = true; }

    /// Breaks the connection at once: the client's next call fails.
    void Reset();

    /// Moves what can be moved now.
    void Poll();

    std::string received;    ///< All that has come; a test may consume it.
    bool peerClosed = false; ///< Or the connection, or its handshake, has failed.

private:
    struct Session;

    Descriptor fd;
    std::unique_ptr<Session> tls;
    std::string unsent;
    bool closing = false;
    bool finishing = false;
};

/// Accepts every connection and collects its bytes. With a certificate it speaks TLS.
class TCPTestServer {
public:
    explicit TCPTestServer(uint16_t port = 0, const TestCertificate* certificate = nullptr);
    virtual ~TCPTestServer() = default;

    uint16_t Port() const { return address.Port(); }

    std::deque<TestConnection> connections; ///< In their order, the closed ones too.

protected:
    /// Called on each rotation for each connection.
    virtual void Serve(TestConnection&) {}

    const TestCertificate* certificate;

private:
    void Poll(MonotonicMs now);

    SocketAddress address;
    Descriptor listener;
    TaskHandle task;
};

/// What an `HTTPTestServer` does with a request.
struct HTTPTestReply {
    std::string bytes; ///< Sent as they are. None makes a server that stays silent.
    bool close = true; ///< Behind them.

    /// A well-formed response. Each line of `headers` ends in "\r\n".
    static HTTPTestReply With(int status, std::string_view body = {}, std::string_view headers = {});
    static HTTPTestReply Ok(std::string_view body = {}) { return With(200, body); }
    static HTTPTestReply Silence() { return {"", false}; }

    /// Status 200 and the length of the whole body, but only its first half.
    static HTTPTestReply CutShort(std::string_view body);
};

struct HTTPTestRequest {
    std::string method;
    std::string target; ///< The path and the query.
    std::string head;   ///< All of it, as it came.
    std::string body;
};

/// Answers each request from a table. With a certificate it speaks HTTPS.
class HTTPTestServer : public TCPTestServer {
public:
    using TCPTestServer::TCPTestServer;

    /// As "http://localhost:1234/path".
    std::string Url(std::string_view target = "/") const;

    std::map<std::string, HTTPTestReply> replies; ///< By target.

    /// For a target that is not in the table.
    std::function<HTTPTestReply(const HTTPTestRequest&)> otherwise = [](auto&) { return HTTPTestReply::With(404); };

    std::vector<HTTPTestRequest> requests; ///< Those that have come in full.

private:
    void Serve(TestConnection& connection) override;
};

/// Counts the connections that clients begin towards a port of loopback, whether anything listens there or not. It
/// reads a copy of every TCP segment, which a test may do in its own network.
class TCPAttemptCounter {
public:
    explicit TCPAttemptCounter(uint16_t port);

    int attempts = 0; ///< The opening segments seen so far.

private:
    void Poll(MonotonicMs now);

    uint16_t watched;
    Descriptor fd;
    TaskHandle task;
};

/// A port of loopback that takes no connection: its listener's queue is full and is never emptied, so that a connect to
/// it stays under way.
class UnansweredPort {
public:
    explicit UnansweredPort(uint16_t port);

private:
    Descriptor listener;
    std::vector<Descriptor> queued; ///< The connections that fill the queue.
};

/// Collects datagrams, and may answer them.
class UDPTestServer {
public:
    explicit UDPTestServer(uint16_t port = 0);

    uint16_t Port() const { return address.Port(); }

    /// Sends to the sender of the last datagram.
    void Reply(Bytes datagram) const { SendTo(lastSender, datagram); }
    void SendTo(const SocketAddress& to, Bytes datagram) const;

    std::vector<std::vector<uint8_t>> received;
    SocketAddress lastSender;
    std::function<void(Bytes datagram)> onDatagram;

private:
    void Poll(MonotonicMs now);

    SocketAddress address;
    Descriptor fd;
    TaskHandle task;
};

/// A name server, and for as long as it lives, the controller's resolver pointed at it.
class DNSTestServer : public UDPTestServer {
public:
    DNSTestServer();
    ~DNSTestServer();

    /// The response to `query` with one A record.
    static std::vector<uint8_t> Answer(Bytes query, IPv4 address, int32_t ttlS = 60);

    std::map<std::string, IPv4> hosts; ///< Any other name gets no answer.
};
