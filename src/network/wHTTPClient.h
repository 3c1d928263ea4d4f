#pragma once

#include "core/worker/StateMachineTask.h"
#include "network/TCPClient.h"

enum wHTTPClientStatus {
    wHTTPClient_STATUS_SENT = 0,     ///< The whole request has been written.
    wHTTPClient_STATUS_PROGRESS = 1, ///< More of the body has come.
    wHTTPClient_STATUS_DONE = 2,     ///< The response is complete, whatever its HTTP status.
    wHTTPClient_STATUS_TIMEOUT = 3,  ///< No connection, no progress for the time-out, or a chunked response.
};

struct wHTTPClient;

/// Each request ends with exactly one `DONE` or `TIMEOUT`. Returning 1 there makes the client release all that it
/// holds and take no more requests. The callback may dispose the client at any status.
using wHTTPClientCallback = Callback<int(wHTTPClient& client, wHTTPClientStatus status)>;

struct wHTTPHeader {
    wString name;
    wString value;
};

using wHTTPHeaders = OwnedList<wHTTPHeader>;

/// A small HTTP/1.1 client for one host, without TLS: one request at a time, each on a new connection. Only a response
/// with a Content-Length is waited for beyond its headers, and a chunked one fails, as its framing is not taken apart.
/// Dropping the client ends its request without a callback.
struct wHTTPClient : Watchable {
    enum class State : uint32_t { Idle, Connect, Send, Headers, Body, Done, Failed, Dispose };

    static constexpr int kUnreadableStatus = -100;

    /// Each new header is compared with all before it, so thousands of them would hold up the controller.
    static constexpr int kMaxResponseHeaders = 100;

    TCPClient tcp;
    TaskHandle task;
    State state = State::Idle;
    wHTTPClientCallback callback;
    uint32_t timeoutS = 0;
    uint64_t deadlineS = 0; ///< On the steady clock.

    wHTTPHeaders requestHeaders; ///< Sent with every request, in this order.
    wString request;
    size_t sent = 0;

    wHTTPHeaders responseHeaders; ///< The first ones.
    wString response;             ///< The body, once the headers have been read.
    int status = 0;               ///< The HTTP status; 0 without one.
    uint32_t contentLength = 0;
    float progress = 0; ///< The part of the body that has come, from 0 to 1.
};

/// Makes a client with the headers "Host", "User-Agent" and "Connection". Returns 0; without memory -1, or -2 for the
/// TCP client, -4 for the texts and -5 for the task.
[[nodiscard]] int wHTTPClient_Initialize(std::string_view host, uint16_t port, Owned<wHTTPClient>& out);
void wHTTPClient_Dispose(Owned<wHTTPClient>& client);

// Each request returns 0; 1 while another one runs, its last callback included; -1 without memory.

/// A time-out of 0 stands for 10 seconds.
[[nodiscard]] int wHTTPClient_GET(wHTTPClient& client, std::string_view path, wHTTPClientCallback callback,
                                  uint32_t timeoutS);

/// Its "Content-Length" stays among the request headers.
[[nodiscard]] int wHTTPClient_POST(wHTTPClient& client, std::string_view path, std::string_view body,
                                   wHTTPClientCallback callback, uint32_t timeoutS);

// The request headers. Names match exactly.

/// Replaces the value of a header, or adds one. Returns 0; -1 without memory.
[[nodiscard]] int wHTTPClient_SetHeader(wHTTPClient& client, std::string_view name, std::string_view value,
                                        wHTTPHeader** out = nullptr);

/// Returns 0; 1 when there is none.
[[nodiscard]] int wHTTPClient_GetHeader(const wHTTPClient& client, std::string_view name, wHTTPHeader*& out);

void wHTTPClient_RemoveHeader(wHTTPClient& client, const wHTTPHeader* header);
void wHTTPClient_ClearHeaders(wHTTPClient& client);

/// Basic authentication. Returns 0; -1 without memory.
[[nodiscard]] int wHTTPClient_SetAuthorization(wHTTPClient& client, std::string_view username,
                                               std::string_view password);

/// Splits "name: value". Returns 0; -1 without a colon.
[[nodiscard]] int wHTTPClient_ParseHeader(std::string_view line, std::string_view& name, std::string_view& value);
