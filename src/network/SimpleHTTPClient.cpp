// How a request starts and ends. SimpleHTTPClientTask.cpp has what happens between.

#include "network/SimpleHTTPClient.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/TCPClient.h"
#include "network/TLSClient.h"
#include "network/URLSecrets.h"

#include <cctype>
#include <cinttypes>

namespace {

using Direction = SimpleHTTPClient::Direction;

constexpr const char* kCABundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr size_t kFirstCapacity = 32;

/// The requests under way. They are owned here, since a caller may start one and forget it.
OwnedList<SimpleHTTPClient> g_Requests;

/// Returns as `wURL_init`. There must be a host to connect to, and no control character, which could end the request
/// line and add headers.
int ParseURL(wURL& url, std::string_view text)
{
    constexpr int kMalformed = -4;
    // The parameter is an `unsigned char` because `std::iscntrl` is undefined for negative values,
    // which a plain `char` above 0x7F can be.
    if (std::ranges::any_of(text, [](unsigned char c) { return std::iscntrl(c); }))
        return kMalformed;
    // The view need not end in a NUL, so a terminated copy is passed. A NUL inside the text was
    // refused above as a control character.
    if (const int result = wURL_init(url, std::string(text).c_str()))
        return result;
    return url.scheme && url.host ? 0 : kMalformed;
}

// Sets one of `tls` and `tcp`, and puts `client` over it, so that the steps of the task need not
// know which is in use. On failure the caller drops the whole record.
bool CreateClient(SimpleHTTPClient& request)
{
    const wURL& url = request.url;
    if (std::string_view(url.scheme) == "https") {
        if (TLSClient_InitializePtr(url.host, url.port, request.tls) != 0)
            return false;
        TLSClient_SetCABundle(*request.tls, kCABundle);
        request.client = TLSClient_Interface(request.tls);
        return true;
    }
    if (TCPClient_InitializePtr(url.host, url.port, request.tcp) != 0)
        return false;
    request.client = TCPClient_Interface(request.tcp);
    return true;
}

/// A request with its task and nothing to send yet; null on failure.
SimpleHTTPClient* SimpleHTTPClient_Initiate(Direction direction, std::string_view url)
{
    // Until the list takes it over, this local owner destroys the record on every early return.
    Owned<SimpleHTTPClient> request = MakeOwned<SimpleHTTPClient>();
    if (!request) {
        std::puts("SimpleHTTPClient: Failed to allocate memory for client\r");
        return nullptr;
    }
    // Masked before anything can fail, since both the message below and the name of the task show
    // it.
    const std::string shownURL = URL_MaskSecrets(url);
    if (const int result = ParseURL(request->url, url)) {
        std::printf("SimpleHTTPClient: Failed to initialize URL (%i): \"%s\"\r\n", result, shownURL.c_str());
        return nullptr;
    }
    if (!CreateClient(*request) || Buffer_Allocate(request->request, kFirstCapacity, true) != 0 ||
        Buffer_Allocate(request->response, kFirstCapacity, true) != 0)
        return nullptr;

    request->direction = direction;
    // The timeout counts from here, so it covers the time spent connecting too.
    request->lastActivity = SystemMonotonicMS();
    request->task = StateMachineWorker_CreateTask<SimpleHTTPClient_TaskFunc>(*request, "SimpleHTTPClient", shownURL);
    // The list becomes the owner last, once everything else has succeeded. `request` has been
    // moved from after that, so the pointer is read back from the list.
    if (!request->task || LinkedList_AddLast(g_Requests, std::move(request)) != 0)
        return nullptr;
    return LinkedList_GetLast(g_Requests);
}

/// `kind` names the call in the message of a failure.
SimpleHTTPClient* Begin(const char* kind, Direction direction, const SimpleHTTPClientRequest& wanted)
{
    // After a failure here there is nothing to dispose of: the record never stayed in the list.
    SimpleHTTPClient* request = SimpleHTTPClient_Initiate(direction, wanted.url);
    if (!request) {
        std::printf("SimpleHTTPClient: Failed to initiate %s request for URL: %s\r\n", kind,
                    URL_MaskSecrets(wanted.url).c_str());
        return nullptr;
    }
    request->callback = wanted.callback;
    request->timeoutMs = wanted.timeout;
    return request;
}

/// False without memory.
bool WriteHead(SimpleHTTPClient& request, const char* method, uint64_t bodySize = 0)
{
    const wURL& url = request.url;
    Buffer& out = request.request;
    // The stored path has no leading slash, as the format supplies it: path "a/b" and query "x=1"
    // give "GET /a/b?x=1 HTTP/1.1". Without a query the "?" is left out as well.
    if (Buffer_Addsprintf(out, "%s /%s%s%s HTTP/1.1\r\nHost: %s\r\n", method, url.path ? url.path : "",
                          url.query ? "?" : "", url.query ? url.query : "", url.host) < 0)
        return false;
    // A request that sends states its length even when that is 0; one that only receives has no
    // such line.
    if (request.direction == Direction::Send && Buffer_Addsprintf(out, "Content-Length: %" PRIu64 "\r\n", bodySize) < 0)
        return false;
    // This blank line ends the head, so it must come after every header, and whatever is added to
    // the buffer later is body.
    return Buffer_AddBuffer(out, AsBytes("\r\n")) == 0;
}

// For a request that is already in the list with its task, and so has to be disposed of
// explicitly. `request` is gone on return; no callback is made.
int Abandon(SimpleHTTPClient& request, const char* kind, int code, const char* failure = "create request buffer")
{
    std::printf("SimpleHTTPClient: Failed to %s for %s request\r\n", failure, kind);
    SimpleHTTPClient_Dispose(request);
    return code;
}

// The handle is first touched here, after all that can fail, so a failed call leaves the request
// it held before running. Without a handle the request lives on in the list alone.
int Launch(SimpleHTTPClient& request, SimpleHTTPClientHandle* handle)
{
    if (handle)
        handle->Hold(request);
    return 0;
}

void OpenUpload(SimpleHTTPClient& request, std::string_view path)
{
    const int result = File_Open(request.upload, path, "rb");
    // One variable carries the size or the result of a failed open, so a negative number from
    // either call ends in the branch for failures.
    const int64_t size = result == 0 ? File_GetSize(request.upload) : result;
    if (size >= 0) {
        request.uploadLeft = size;
        return;
    }
    std::printf("SimpleHTTPClient: Failed to open file (%i): %.*s\r\n", static_cast<int>(size), PRINTF_VIEW(path));
    // The caller still gets 0 from a started request. The task finds it in `Error` at its first
    // step and reports it through the callback, and the head written meanwhile is never sent.
    request.code = ToUnderlying(SimpleHTTPClientError::ReadFailed);
    request.state = SimpleHTTPClient::State::Error;
}

int SendFile(const char* kind, const char* method, const SimpleHTTPClientRequest& wanted,
             SimpleHTTPClientHandle* handle)
{
    SimpleHTTPClient* request = Begin(kind, Direction::Send, wanted);
    if (!request)
        return -2;
    // The file is opened before the head is written, because its size goes into the
    // Content-Length. The contents are read later, chunk by chunk, by the task.
    OpenUpload(*request, wanted.path);
    return WriteHead(*request, method, request->uploadLeft) ? Launch(*request, handle) : Abandon(*request, kind, -2);
}

} // namespace

int SimpleHTTPClient_GET(const SimpleHTTPClientRequest& wanted, SimpleHTTPClientHandle* handle)
{
    SimpleHTTPClient* request = Begin("GET", Direction::Receive, wanted);
    if (!request)
        return -1;
    return WriteHead(*request, "GET") ? Launch(*request, handle) : Abandon(*request, "GET", -3);
}

int SimpleHTTPClient_DOWNLOAD(const SimpleHTTPClientRequest& wanted, SimpleHTTPClientHandle* handle)
{
    SimpleHTTPClient* request = Begin("DOWNLOAD", Direction::Receive, wanted);
    if (!request)
        return -2;
    // A set `path` is what makes the task write the body to a file instead of `response`.
    request->path = wanted.path;
    return WriteHead(*request, "GET") ? Launch(*request, handle) : Abandon(*request, "DOWNLOAD", -3);
}

int SimpleHTTPClient_POST(std::string_view url, Bytes body, uint64_t timeoutMs, SimpleHTTPClientCallback callback,
                          SimpleHTTPClientHandle* handle)
{
    SimpleHTTPClient* request = Begin("POST", Direction::Send, {url, callback, timeoutMs});
    if (!request)
        return -1;
    if (!WriteHead(*request, "POST", body.size()))
        return Abandon(*request, "POST", -2);
    // The body follows the head in the same buffer, and `uploadLeft` stays 0, so the task sends
    // both as one run of bytes.
    if (Buffer_AddBuffer(request->request, body) != 0)
        return Abandon(*request, "POST", -3, "add body to request buffer");
    return Launch(*request, handle);
}

int SimpleHTTPClient_UPLOAD(std::string_view url, std::string_view path, uint64_t timeoutMs,
                            SimpleHTTPClientCallback callback, SimpleHTTPClientHandle* handle)
{
    return SendFile("UPLOAD", "POST", {url, callback, timeoutMs, path}, handle);
}

int SimpleHTTPClient_PUT(std::string_view url, std::string_view path, uint64_t timeoutMs,
                         SimpleHTTPClientCallback callback, SimpleHTTPClientHandle* handle)
{
    return SendFile("PUT", "PUT", {url, callback, timeoutMs, path}, handle);
}

void SimpleHTTPClient_Dispose(SimpleHTTPClient& request)
{
    // The interface is disposed of while the TCP or TLS client behind it still exists. Removal
    // from the list then destroys the record, so `request` must not be used afterwards.
    request.client.DisposePtr();
    LinkedList_Remove(g_Requests, &request);
}

void SimpleHTTPClient_DisposeAll()
{
    // The list owns the records, so emptying it destroys them.
    LinkedList_Clear(g_Requests);
}

std::string_view SimpleHTTPClient_GetBody(const SimpleHTTPClient& request)
{
    // The length leaves out the NUL: "hello" is stored as 6 bytes and returned as 5. While a body
    // is incomplete, `substr` stops at what has arrived. The view lasts no longer than the record.
    return AsText(request.response.Data()).substr(0, request.contentLength);
}

const char* SimpleHTTPClient_GetErrorString(const SimpleHTTPClient& request)
{
    const auto& table = g_SimpleHTTPClient_ErrorStrings;
    // Errors and statuses can share one table because the error codes end at 12 and HTTP statuses
    // start at 100.
    const auto row = std::ranges::find(table, request.code, &SimpleHTTPClientCodeText::code);
    return row != table.end() ? row->text : "Unknown error";
}
