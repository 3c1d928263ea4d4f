#pragma once

#include "Libs/Buffer.h"
#include "Libs/FileReplace.h"
#include "network/CurlGlobal.h"

enum class HTTPClientEvent {
    Progress = 1, ///< Only when the total size is known.
    Done = 2,     ///< Status 200, and the whole body has come.
    Timeout = 3,  ///< No data has moved for the time-out.
    Failed = 4,   ///< Any other status, 0 without an answer, or a transfer cut short: the status may then be 200.
};

struct HTTPClientProgress {
    uint32_t seconds = 0; ///< Since the start.
    float downloadPercent = 0;
    float uploadPercent = 0;
};

struct HTTPClientResponse {
    Buffer body;  ///< Not terminated.
    int code = 0; ///< The HTTP status.
    HTTPClientProgress progress;
};

struct HTTPClient;

/// Gets any number of `Progress` events, then exactly one of the others, in which it may dispose the client.
/// `Progress` comes from inside the library: there it must not dispose the client, but aborts by returning non-zero.
using HTTPClientCallback = Callback<int(HTTPClient& client, HTTPClientEvent event, HTTPClientResponse& response)>;

/// One HTTP or HTTPS request through libcurl, which resolves the name itself and verifies the server against the
/// system's certificates. It needs `CurlGlobal`. Dropping the client ends its request without an event.
struct HTTPClient {
    struct HeadersDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    std::array<char, CURL_ERROR_SIZE> errorText{}; ///< Why a GET has failed.
    HTTPClientCallback callback;
    std::unique_ptr<curl_slist, HeadersDeleter> requestHeaders;
    wString requestBody;
    HTTPClientResponse response;
    File upload;
    FileReplacement download;
    Owned<CurlHandle> handle; ///< Last, so that the transfer ends before what it points at.

    ~HTTPClient();
};

/// Returns 0; -1 without memory; -2, logged, without a handle.
[[nodiscard]] int HTTPClient_Initialize(Owned<HTTPClient>& out);
void HTTPClient_Dispose(Owned<HTTPClient>& client);

// Each request returns 0; -2 when it cannot be started, and no event then follows.

[[nodiscard]] int HTTPClient_GET(HTTPClient& client, const char* url, HTTPClientCallback callback, uint64_t timeoutMs);

[[nodiscard]] int HTTPClient_POST(HTTPClient& client, const char* url, std::string_view body,
                                  HTTPClientCallback callback, uint64_t timeoutMs);

/// A GET whose body replaces the file at `path`, on `Done` only; without a path, a plain GET.
/// Also returns -1 when the file cannot be made.
[[nodiscard]] int HTTPClient_Download(HTTPClient& client, const char* url, std::string_view path,
                                      HTTPClientCallback callback, uint64_t timeoutMs);

/// A PUT of the file at `path`. Also returns -1 when the file cannot be opened, and 1 when its size cannot be taken.
[[nodiscard]] int HTTPClient_Upload(HTTPClient& client, const char* url, std::string_view path,
                                    HTTPClientCallback callback, uint64_t timeoutMs);

/// Adds a line to the next request. Returns 0; -1 without memory, or for more than 1020 characters in all.
[[nodiscard]] int HTTPClient_SetHeader(HTTPClient& client, std::string_view name, std::string_view value);
void HTTPClient_ClearHeaders(HTTPClient& client);

/// Basic authentication; off when either is null.
void HTTPClient_SetAuthorization(HTTPClient& client, const char* username, const char* password);
