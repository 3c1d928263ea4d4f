#pragma once

#include "Libs/Buffer.h"
#include "Libs/FileReplace.h"
#include "Libs/wURL.h"
#include "core/worker/StateMachineTask.h"
#include "network/ClientInterface.h"
#include "network/HTTPHead.h"
#include "network/RequestHandle.h"
#include "network/SimpleHTTPClientCodes.h"

// One HTTP/1.1 request for each call, over verified TLS for "https" and over plain TCP for any other scheme. Only a
// response with a Content-Length has a body, and no redirect is followed.
//
//     if (SimpleHTTPClient_GET({.url = url, .callback = Bind<Pump_OnList>(pump), .timeout = 5000}, &pump.request) != 0)
//
// Whoever gives a callback gives a `SimpleHTTPClientHandle` too, which ends the request with its owner.

struct SimpleHTTPClient;
struct TCPClient;
struct TLSClient;

enum SimpleHTTPClientEvent {
    SimpleHTTPClient_Event_Done = 0,  ///< A complete response with a status from 200 to 299.
    SimpleHTTPClient_Event_Error = 1, ///< The record's `code` tells why.
};

/// Called once, from the request's task. The record is valid during the call only.
using SimpleHTTPClientCallback = Callback<void(SimpleHTTPClientEvent event, SimpleHTTPClient& request)>;

/// What to fetch. It is copied: nothing in it needs to outlive the call.
struct SimpleHTTPClientRequest {
    static constexpr uint64_t kDefaultTimeoutMs = 10'000;

    std::string_view url;
    SimpleHTTPClientCallback callback;    ///< May be empty.
    uint64_t timeout = kDefaultTimeoutMs; ///< The milliseconds without a byte moved that end the request.
    std::string_view path;                ///< The target of a download.
};

/// A request under way. It has a task of its own, and releases itself after its callback.
struct SimpleHTTPClient : Watchable {
    enum class Direction : uint32_t { Receive, Send };
    enum class ContentKind { Other = 2, Json = 3 };
    enum class State : uint32_t {
        Start,
        Prepare,
        Connect,
        Connected,
        Send,
        ReadHead,
        ParseHead,
        OpenFile,
        ReadBody,
        Done,
        Error,
        Dispose,
    };

    static constexpr size_t kMaxHeaders = 16;

    wURL url;
    Owned<TCPClient> tcp; ///< One of these two stands behind `client`.
    Owned<TLSClient> tls;
    ClientInterface client;
    TaskHandle task;
    Direction direction = Direction::Receive;
    State state = State::Start;
    SimpleHTTPClientCallback callback;
    MonotonicMs lastActivity = 0;
    uint64_t timeoutMs = SimpleHTTPClientRequest::kDefaultTimeoutMs;
    uint64_t transferred = 0; ///< The bytes sent; from the response on, the bytes of its body.

    Buffer request;          ///< What is to be sent next.
    File upload;             ///< What follows it.
    uint64_t uploadLeft = 0; ///< Of the size that was announced.

    uint32_t code = 0; ///< The HTTP status, or a `SimpleHTTPClientError`.
    Buffer head;       ///< What the next three point into.
    std::string_view protocol;
    std::string_view reason;
    std::array<HTTPHeader, kMaxHeaders> headers{}; ///< The first ones, with names in lower case.
    size_t headerCount = 0;
    uint32_t contentLength = 0;
    bool lengthGiven = false; ///< Whether the response carried a Content-Length.
    ContentKind contentKind = ContentKind::Other;

    Buffer response;                 ///< The body, unless it is downloaded; a NUL follows when it is complete.
    std::optional<std::string> path; ///< Of a download.
    FileReplacement download;
};

/// Ends a request at once and without a callback, and leaves nothing of a download. Not from its own callback.
void SimpleHTTPClient_Dispose(SimpleHTTPClient& request);

/// Ends every request that still runs, for the shutdown.
void SimpleHTTPClient_DisposeAll();

using SimpleHTTPClientHandle = RequestHandle<SimpleHTTPClient, SimpleHTTPClient_Dispose>;

// Each request returns 0 when it has started, and then replaces the one that `handle` held. After any other result,
// which is printed, no callback follows. Secrets in the URL are masked wherever it is shown.

/// Returns -1 for a URL that is malformed or lacks a host, and without memory; -3 without memory for the request text.
[[nodiscard]] int SimpleHTTPClient_GET(const SimpleHTTPClientRequest& request,
                                       SimpleHTTPClientHandle* handle = nullptr);

/// A GET into a new file that only its owner can read. The file takes the place of `path` just before `Done`, never
/// through a link; until then, and after an error, `path` is as it was. A successful response without a
/// Content-Length ends as `InvalidHeader`. Returns -2 where a GET returns -1; -3.
[[nodiscard]] int SimpleHTTPClient_DOWNLOAD(const SimpleHTTPClientRequest& request,
                                            SimpleHTTPClientHandle* handle = nullptr);

/// Returns -1 as a GET; -2 without memory for the request text; -3 without memory for the body.
[[nodiscard]] int SimpleHTTPClient_POST(std::string_view url, Bytes body, uint64_t timeoutMs,
                                        SimpleHTTPClientCallback callback, SimpleHTTPClientHandle* handle = nullptr);

/// A POST and a PUT of the file at `path`, as long as it is now. A file that cannot be opened reaches the callback as
/// `ReadFailed`. Both return -2 for a bad URL and without memory.
[[nodiscard]] int SimpleHTTPClient_UPLOAD(std::string_view url, std::string_view path, uint64_t timeoutMs,
                                          SimpleHTTPClientCallback callback, SimpleHTTPClientHandle* handle = nullptr);
[[nodiscard]] int SimpleHTTPClient_PUT(std::string_view url, std::string_view path, uint64_t timeoutMs,
                                       SimpleHTTPClientCallback callback, SimpleHTTPClientHandle* handle = nullptr);

/// Whether a request to `url` would go over verified TLS.
inline bool SimpleHTTPClient_IsSecure(std::string_view url)
{
    return url.starts_with("https://");
}

/// The body of a response that was not downloaded, without its NUL.
std::string_view SimpleHTTPClient_GetBody(const SimpleHTTPClient& request);

/// The text for the request's `code`, or "Unknown error".
const char* SimpleHTTPClient_GetErrorString(const SimpleHTTPClient& request);

/// One step of a request.
void SimpleHTTPClient_TaskFunc(SimpleHTTPClient& request, MonotonicMs now);
