#pragma once

#include "Libs/Clock.h"
#include "network/Socket.h"

#include <string>

struct Shelly2Server;

/// One callback from a relay, "GET /shelly/<device>?<query> HTTP/1.1". It is answered 200 or 400, and then closed.
struct Shelly2Connection {
    enum class State : uint32_t { New, Reading, Answering, Done, Overflow, TimedOut, Closed };

    Shelly2Server* server = nullptr;
    Owned<Socket> socket;
    State state = State::New;
    MonotonicMs deadline = 0;
    std::array<uint8_t, 4095> request{};
    size_t requestSize = 0;
    std::string unsent; ///< Of the answer.
};

/// Returns 0.
int Shelly2Connection_Initialize(Shelly2Connection& connection, Shelly2Server& server, Owned<Socket> socket);

/// Returns 0; -1 without memory, and the socket is then closed.
[[nodiscard]] int Shelly2Connection_InitializePtr(Shelly2Server& server, Owned<Socket> socket,
                                                  Owned<Shelly2Connection>& out);

void Shelly2Connection_Dispose(Shelly2Connection& connection);
void Shelly2Connection_DisposePtr(Owned<Shelly2Connection>& connection);

/// One step. It is `Closed` at the latest 20 seconds after its first.
Shelly2Connection::State Shelly2Connection_Work(Shelly2Connection& connection, MonotonicMs now);

/// Offers the request that has been read to the server. Returns 0; -1 for another method or path; -2 for another
/// protocol; -3 without a name; -4 for a name that cannot be used; -7 when the server does not take it.
[[nodiscard]] int Shelly2Connection_HandleIncomming(Shelly2Connection& connection, MonotonicMs now);
