#include "network/HTTPClient.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "network/URLSecrets.h"

namespace {

constexpr uint32_t kFirstCapacity = 16;
constexpr size_t kMaxHeaderLength = 1020;
constexpr int kStatusOk = 200;
constexpr int kNotStarted = -2;

// The library's callbacks. Each gets the client as its `user`.

HTTPClient& ClientOf(void* user)
{
    return *static_cast<HTTPClient*>(user);
}

/// Taking less than was given aborts the transfer.
size_t HTTPClient_ReceiveData(char* data, size_t size, size_t count, void* user)
{
    HTTPClient& client = ClientOf(user);
    CurlGlobal_ResetHandleTimeout(*client.handle);

    const Bytes bytes = AsBytes({data, size * count});
    const bool stored = client.download.file ? FileReplacement_Write(client.download, bytes) == SaveResult::Ok
                                             : Buffer_AddBuffer(client.response.body, bytes) == 0;
    return stored ? bytes.size() : 0;
}

size_t HTTPClient_TransmitData(char* buffer, size_t size, size_t count, void* user)
{
    HTTPClient& client = ClientOf(user);
    CurlGlobal_ResetHandleTimeout(*client.handle);

    const int read = File_Read(client.upload, {reinterpret_cast<uint8_t*>(buffer), size * count});
    return read >= 0 ? read : CURL_READFUNC_ABORT;
}

float Percent(curl_off_t part, curl_off_t total)
{
    return part > 0 && total > 0 ? static_cast<float>(part) / static_cast<float>(total) * 100 : 0;
}

int HTTPClient_ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                                curl_off_t uploaded)
{
    HTTPClient& client = ClientOf(user);
    double seconds = 0;
    curl_easy_getinfo(client.handle->easy, CURLINFO_TOTAL_TIME, &seconds);

    HTTPClientProgress& progress = client.response.progress;
    progress = {Saturate<uint32_t>(seconds), Percent(downloaded, downloadTotal), Percent(uploaded, uploadTotal)};
    if (progress.downloadPercent > 0 || progress.uploadPercent > 0)
        return client.callback(client, HTTPClientEvent::Progress, client.response);
    return 0;
}

/// For a library from before the 64-bit totals.
[[maybe_unused]] int HTTPClient_ProgressCallback_Older(void* user, double downloadTotal, double downloaded,
                                                       double uploadTotal, double uploaded)
{
    constexpr auto& whole = Saturate<curl_off_t>;
    return HTTPClient_ProgressCallback(user, whole(downloadTotal), whole(downloaded), whole(uploadTotal),
                                       whole(uploaded));
}

// The end of a transfer.

void CloseFiles(HTTPClient& client)
{
    client.upload.reset();
    FileReplacement_Dispose(client.download);
}

HTTPClientEvent Conclude(HTTPClient& client)
{
    long code = 0;
    curl_easy_getinfo(client.handle->easy, CURLINFO_RESPONSE_CODE, &code);
    client.response.code = static_cast<int>(code);

    if (client.handle->result != CURLE_OK || code != kStatusOk)
        return HTTPClientEvent::Failed;
    if (client.download.file && FileReplacement_Commit(client.download) != SaveResult::Ok)
        return HTTPClientEvent::Failed;
    return HTTPClientEvent::Done;
}

void HTTPClient_HandleEvent(HTTPClient& client, CurlEvent event)
{
    const HTTPClientEvent outcome = event == CurlEvent::TimedOut ? HTTPClientEvent::Timeout : Conclude(client);

    // Stopping an unfinished transfer makes the library report its progress once more.
    curl_easy_setopt(client.handle->easy, CURLOPT_NOPROGRESS, 1L);
    CurlGlobal_StopHandle(*client.handle);
    CloseFiles(client);
    client.callback(client, outcome, client.response);
}

// The start of a transfer.

/// Sets what every request shares, and starts it.
int Start(HTTPClient& client, const char* url, HTTPClientCallback callback, uint64_t timeoutMs)
{
    client.callback = callback;
    client.response.code = 0;
    Buffer_Reset(client.response.body);

    CURL* easy = client.handle->easy;
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L); // It would print the credentials.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kelp-HTTPClient/1.0");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, HTTPClient_ReceiveData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &client);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, HTTPClient_ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &client);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (curl_easy_setopt(easy, CURLOPT_URL, url) != CURLE_OK ||
        HTTPClient_SetHeader(client, "Connection", "close") != 0 ||
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, client.requestHeaders.get()) != CURLE_OK ||
        CurlGlobal_StartHandle(*client.handle, timeoutMs, Bind<HTTPClient_HandleEvent>(client)) != 0) {
        CloseFiles(client);
        return kNotStarted;
    }
    return 0;
}

} // namespace

HTTPClient::~HTTPClient()
{
    callback = {}; // Stopping the transfer may report its progress once more.
    if (handle)
        CurlGlobal_StopHandle(*handle);
}

int HTTPClient_Initialize(Owned<HTTPClient>& out)
{
    Owned<HTTPClient> client = MakeOwned<HTTPClient>();
    if (!client)
        return -1;
    client->handle = CurlGlobal_NewHandle();
    if (!client->handle) {
        wrintf("Failed to initialize a new CurlGlobal handle!");
        return -2;
    }
    if (wString_Initialize(client->requestBody, kFirstCapacity) != 0 ||
        Buffer_Allocate(client->response.body, kFirstCapacity, true) != 0)
        return -1;
    out = std::move(client);
    return 0;
}

void HTTPClient_Dispose(Owned<HTTPClient>& client)
{
    client.reset();
}

int HTTPClient_GET(HTTPClient& client, const char* url, HTTPClientCallback callback, uint64_t timeoutMs)
{
    wString_Clear(client.requestBody);
    curl_easy_setopt(client.handle->easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(client.handle->easy, CURLOPT_ERRORBUFFER, client.errorText.data());
    return Start(client, url, callback, timeoutMs);
}

int HTTPClient_POST(HTTPClient& client, const char* url, std::string_view body, HTTPClientCallback callback,
                    uint64_t timeoutMs)
{
    if (wString_Set(client.requestBody, body) != 0)
        return kNotStarted;

    CURL* easy = client.handle->easy;
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{client.requestBody.length});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, client.requestBody.CString());
    return Start(client, url, callback, timeoutMs);
}

int HTTPClient_Download(HTTPClient& client, const char* url, std::string_view path, HTTPClientCallback callback,
                        uint64_t timeoutMs)
{
    wrintf("HTTPClient_Download: \"%s\"... ", URL_MaskSecrets(url).c_str());
    CloseFiles(client);
    if (!path.empty() && FileReplacement_Begin(client.download, path) != SaveResult::Ok) {
        wrintf("DST FILE ERROR!\r\n");
        return -1;
    }
    return HTTPClient_GET(client, url, callback, timeoutMs);
}

int HTTPClient_Upload(HTTPClient& client, const char* url, std::string_view path, HTTPClientCallback callback,
                      uint64_t timeoutMs)
{
    CloseFiles(client);
    client.upload = File_TryOpen(path, "rb");
    if (!client.upload)
        return -1;
    const curl_off_t size = File_GetSize(client.upload);
    if (size < 0) {
        wrintf("STAT ERROR!\r\n");
        return 1;
    }

    wString_Clear(client.requestBody);
    CURL* easy = client.handle->easy;
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, HTTPClient_TransmitData);
    curl_easy_setopt(easy, CURLOPT_READDATA, &client);
    return Start(client, url, callback, timeoutMs);
}

int HTTPClient_SetHeader(HTTPClient& client, std::string_view name, std::string_view value)
{
    if (name.size() + value.size() > kMaxHeaderLength)
        return -1;
    const std::string line = Format("%.*s: %.*s", PRINTF_VIEW(name), PRINTF_VIEW(value));
    curl_slist* list = curl_slist_append(client.requestHeaders.get(), line.c_str());
    if (!list)
        return -1;
    if (!client.requestHeaders) // Otherwise the list still starts where it did.
        client.requestHeaders.reset(list);
    return 0;
}

void HTTPClient_ClearHeaders(HTTPClient& client)
{
    curl_easy_setopt(client.handle->easy, CURLOPT_HTTPHEADER, nullptr);
    client.requestHeaders.reset();
}

void HTTPClient_SetAuthorization(HTTPClient& client, const char* username, const char* password)
{
    const bool on = username && password;
    curl_easy_setopt(client.handle->easy, CURLOPT_HTTPAUTH, on ? CURLAUTH_BASIC : CURLAUTH_NONE);
    curl_easy_setopt(client.handle->easy, CURLOPT_USERPWD, on ? Format("%s:%s", username, password).c_str() : "");
}
