/*
 * Serves one HTTP request on a socket it owns, without blocking its caller's loop on a whole
 * exchange. Each `Shelly2Connection_Work` makes one step: it collects bytes until the head is
 * complete, hands the request to the server, and then sends the answer in as many parts as the
 * socket takes. The end states `Done`, `Overflow` and `TimedOut` disconnect, and a later step
 * reports `Closed` once the socket is no longer connected. The server is only pointed to, so it
 * must outlive the connection.
 */
#include "devices/smartrelay/Shelly2Connection.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "devices/smartrelay/Shelly2Server.h"
#include "wcom/ComMessage.h"

namespace {

using State = Shelly2Connection::State;

constexpr uint64_t kTimeoutMs = 20'000;

constexpr std::string_view kBeforeName = "GET /shelly/";
constexpr std::string_view kAfterTarget = " HTTP/1.1\r\n";
constexpr std::string_view kEndOfHead = "\r\n\r\n";

std::string_view RequestText(const Shelly2Connection& connection)
{
    return AsText(std::span(connection.request).first(connection.requestSize));
}

std::string Answer(unsigned status, const char* reason)
{
    return Format("HTTP/1.1 %u %s\r\nServer: OrvaCore\r\nContent-Length: 0\r\nConnection: Closed\r\n\r\n", status,
                  reason);
}

State Read(Shelly2Connection& connection, MonotonicMs now)
{
    const int count = Socket_Read(*connection.socket, std::span(connection.request).subspan(connection.requestSize));
    // No data and a failed read are treated alike: the state stays, and the deadline or the loss
    // of the connection ends the wait.
    if (count <= 0)
        return State::Reading;
    connection.requestSize += static_cast<size_t>(count);
    // The whole text is searched each time, so an end of head split over two reads is found. A
    // full buffer without it leads to `Overflow`, which disconnects without an answer.
    if (RequestText(connection).find(kEndOfHead) == std::string_view::npos)
        return connection.requestSize == connection.request.size() ? State::Overflow : State::Reading;

    const int result = Shelly2Connection_HandleIncomming(connection, now);
    if (result != 0)
        wrintf("Shelly2Connection_HandleIncomming: %i", result);
    connection.unsent = result == 0 ? Answer(200, "OK") : Answer(400, "Bad Request");
    return State::Answering;
}

State Write(Shelly2Connection& connection)
{
    // Only what the socket took is removed, and the next step goes on with the rest.
    if (const int count = Socket_Write(*connection.socket, AsBytes(connection.unsent)); count > 0)
        connection.unsent.erase(0, static_cast<size_t>(count));
    return connection.unsent.empty() ? State::Done : State::Answering;
}

State Step(Shelly2Connection& connection, MonotonicMs now)
{
    switch (connection.state) {
    case State::New:
        connection.deadline = now + kTimeoutMs;
        return State::Reading;
    case State::Reading:
        return Read(connection, now);
    case State::Answering:
        return Write(connection);
    case State::Done:
    case State::Overflow:
    case State::TimedOut:
    case State::Closed:
        break;
    }
    Socket_Disconnect(*connection.socket);
    return connection.state;
}

} // namespace

int Shelly2Connection_Initialize(Shelly2Connection& connection, Shelly2Server& server, Owned<Socket> socket)
{
    printf("Shelly2Connection_Initialize\r\n");
    connection.server = &server;
    connection.socket = std::move(socket);
    return 0;
}

int Shelly2Connection_InitializePtr(Shelly2Server& server, Owned<Socket> socket, Owned<Shelly2Connection>& out)
{
    return InitializePtr<Shelly2Connection_Initialize>(out, server, std::move(socket));
}

void Shelly2Connection_Dispose(Shelly2Connection& connection)
{
    printf("Shelly2Connection_Dispose\r\n");
    Socket_DisposePtr(connection.socket);
}

void Shelly2Connection_DisposePtr(Owned<Shelly2Connection>& connection)
{
    DisposePtr<Shelly2Connection_Dispose>(connection);
}

State Shelly2Connection_Work(Shelly2Connection& connection, MonotonicMs now)
{
    // A `New` connection has no deadline yet: its 0 would count as passed at once.
    if (connection.state != State::New && now >= connection.deadline)
        connection.state = State::TimedOut;
    const bool connected = connection.socket && connection.socket->state == Socket::State::Connected;
    // A lost connection wins over every other state, the time-out included.
    connection.state = connected ? Step(connection, now) : State::Closed;
    return connection.state;
}

int Shelly2Connection_HandleIncomming(Shelly2Connection& connection, MonotonicMs now)
{
    std::string_view target = RequestText(connection);
    wrintf("%.*s", PRINTF_VIEW(target));
    if (!target.starts_with(kBeforeName)) {
        // `data()` can go to %s because the view covers a whole literal, which ends in a null
        // character.
        wrintf("\"%s\" != \"%s\"", std::string(target.substr(0, kBeforeName.size())).c_str(), kBeforeName.data());
        return -1;
    }
    target.remove_prefix(kBeforeName.size());
    const size_t end = target.find(kAfterTarget);
    if (end == target.npos)
        return -2;
    target = target.substr(0, end);

    // For "GET /shelly/relay1?on=1 HTTP/1.1" the target is now "relay1?on=1", so the mark is at 6,
    // the name is "relay1" and the body becomes "on=1". Without a mark the name is the whole
    // target and the body stays empty.
    const size_t mark = target.find('?');
    const std::string_view name = target.substr(0, mark);
    if (name.empty())
        return -3;

    ComMessage message;
    message.type = ComMessage_Type::Message;
    message.source = ComValue::Of(ComValue_Type::IP, ToBigEndian(connection.socket->peer.Address()));
    message.channelA = ComValue::String("shelly");
    message.channelB = ComValue::String("server");
    if (Shelly2Server_ParseName(name, message.destination) != 0)
        return -4;
    if (mark != target.npos && Buffer_AddString(message.body, target.substr(mark + 1)) != 0)
        return -7;

    // Only 1 means that the server has taken the message. Any other result makes `Read` answer
    // 400.
    if (const int result = Shelly2Server_HandleIncomming(*connection.server, message, now); result != 1) {
        wrintf("Shelly2Manager_HandleIncomming: %i", result);
        ComMessage_Print("Shelly2Connection_HandleIncomming", message);
        return -7;
    }
    return 0;
}
