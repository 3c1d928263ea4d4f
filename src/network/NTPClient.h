#pragma once

#include "core/worker/StateMachineTask.h"
#include "network/RequestHandle.h"
#include "network/UDPClient.h"

struct NTPClient;

/// Called once for each request, from the client's task. `time` is the server's, in whole seconds; it is 0 with
/// `error`, which stands for no connection, no answer within 10 s, a refusal, or a server whose own clock is not
/// synchronised. The callback may dispose the client.
using NTPClientCallback = Callback<void(NTPClient& client, MonotonicMs now, bool error, EpochMs time)>;

/// Asks the time server of `g_OutsideServices` for the time, one request at a time.
struct NTPClient : Watchable {
    enum class State : uint32_t { Idle, Connect, Send, Receive, Finish, Dispose };

    Owned<UDPClient> udp; ///< Only while a request runs.
    TaskHandle task;      ///< Only while a request runs.
    State state = State::Idle;
    MonotonicMs deadline = 0;
    NTPClientCallback onAnswer;
};

extern Owned<NTPClient> g_NTPClient;

/// Ends a running request without a callback. The client is idle at once.
void NTPClient_Cancel(NTPClient& client);

using NTPClientHandle = RequestHandle<NTPClient, NTPClient_Cancel>;

/// Returns 0; 1 when the global client exists; -1 without memory.
[[nodiscard]] int NTPClient_InitializeGlobal();

/// Returns 0.
int NTPClient_Initialize(NTPClient& client);

/// Returns 0; -1 without memory.
[[nodiscard]] int NTPClient_InitializePtr(Owned<NTPClient>& out);

/// Starts a request on `client`, or on the global client when it is null. An owner that may go before the answer comes
/// passes a `handle`. Returns 0; 1 while another request runs; -1 without a client or a UDP client; -3 without a task.
[[nodiscard]] int NTPClient_Get(NTPClient* client, NTPClientCallback onAnswer, NTPClientHandle* handle = nullptr);

/// Only marks the client: a running request ends on its task's next run, without a callback.
void NTPClient_Dispose(NTPClient& client);

/// Both release the client at once. A running request ends without a callback.
void NTPClient_DisposePtr(Owned<NTPClient>& client);
void NTPClient_DisposeGlobal();
