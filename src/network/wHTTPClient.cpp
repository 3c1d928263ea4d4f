#include "network/wHTTPClient.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "network/HTTPHead.h"

#include <strings.h>

#include <charconv>

namespace {

using State = wHTTPClient::State;

constexpr uint32_t kDefaultGetTimeoutS = 10;
constexpr size_t kHeadReadSize = 2048;
constexpr size_t kBodyReadSize = 2047;
constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr std::string_view kAuthorization = "Authorization";

// Header lists.

wHTTPHeader* wHTTPClient_Internal_GetHeader(const wHTTPHeaders& headers, std::string_view name)
{
    return LinkedList_Find(headers, [name](const wHTTPHeader& header) { return header.name.View() == name; });
}

/// Null without memory.
wHTTPHeader* wHTTPClient_Internal_SetHeader(wHTTPHeaders& headers, std::string_view name, std::string_view value)
{
    if (wHTTPHeader* known = wHTTPClient_Internal_GetHeader(headers, name))
        return wString_Set(known->value, value) == 0 ? known : nullptr;

    Owned<wHTTPHeader> header = MakeOwned<wHTTPHeader>();
    if (!header || wString_Set(header->name, name) != 0 || wString_Set(header->value, value) != 0 ||
        LinkedList_AddLast(headers, std::move(header)) != 0)
        return nullptr;
    return LinkedList_GetLast(headers);
}

void wHTTPClient_Internal_RemoveHeader(wHTTPHeaders& headers, const wHTTPHeader* header)
{
    LinkedList_Remove(headers, header);
}

void wHTTPClient_Internal_ClearHeaders(wHTTPHeaders& headers)
{
    LinkedList_Clear(headers);
}

// The head of the response.

int ParseStatus(std::string_view line)
{
    HTTPHead_TakeUntil(line, " ");
    if (line.find(' ') == line.npos)
        return 0;

    const std::string number(HTTPHead_TakeUntil(line, " "));
    char* end = nullptr;
    const long status = std::strtol(number.c_str(), &end, 0);
    return end != number.c_str() && std::in_range<int>(status) ? static_cast<int>(status)
                                                               : wHTTPClient::kUnreadableStatus;
}

bool SameName(std::string_view name, std::string_view known)
{
    return name.size() == known.size() && strncasecmp(name.data(), known.data(), name.size()) == 0;
}

/// Whether a list of codings such as "gzip, chunked" names the chunked one.
bool NamesChunked(std::string_view codings)
{
    constexpr std::string_view kChunked = "chunked";
    for (size_t at = 0; at + kChunked.size() <= codings.size(); ++at) {
        if (SameName(codings.substr(at, kChunked.size()), kChunked))
            return true;
    }
    return false;
}

/// False without memory, and for a chunked body, whose framing this client does not take apart. The length counts even
/// when there is no room to store it.
bool TakeHeader(wHTTPClient& client, std::string_view name, std::string_view value)
{
    if (SameName(name, kContentLength)) {
        client.contentLength = 0;
        std::from_chars(value.data(), value.data() + value.size(), client.contentLength);
    }
    if (SameName(name, kTransferEncoding) && NamesChunked(value))
        return false;
    return client.responseHeaders.m_Count >= wHTTPClient::kMaxResponseHeaders ||
           wHTTPClient_Internal_SetHeader(client.responseHeaders, name, value);
}

/// False without memory, and for a body that this client cannot read.
bool ParseHead(wHTTPClient& client, std::string_view head)
{
    while (!head.empty()) {
        const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
        head.remove_prefix(std::min(line.size() + 1, head.size()));

        std::string_view name, value;
        if (line.starts_with("HTTP/"))
            client.status = ParseStatus(line);
        else if (wHTTPClient_ParseHeader(line, name, value) == 0 && !TakeHeader(client, name, value))
            return false;
    }
    return true;
}

// The states. A callback may dispose the client, so it comes last.

void RenewDeadline(wHTTPClient& client)
{
    client.deadlineS = uint64_t{SystemMonotonic()} + client.timeoutS;
}

/// For a step that has made no progress.
void Wait(wHTTPClient& client)
{
    if (SystemMonotonic() >= client.deadlineS)
        client.state = State::Failed;
}

/// Adds what has come to the response, and returns its size. The request may fail on the way.
template <size_t MaxSize>
size_t Receive(wHTTPClient& client)
{
    std::array<uint8_t, MaxSize> chunk;
    const int count = TCPClient_Read(client.tcp, chunk);
    if (count <= 0) {
        Wait(client);
        return 0;
    }
    if (wString_Append(client.response, AsText(Bytes(chunk).first(count))) != 0) {
        client.state = State::Failed;
        return 0;
    }
    RenewDeadline(client);
    return count;
}

void Connect(wHTTPClient& client, MonotonicMs now)
{
    const int result = TCPClient_Connect(client.tcp, now);
    if (result == kConnectPending)
        return Wait(client);
    client.state = result == kConnectReady ? State::Send : State::Failed;
}

void Send(wHTTPClient& client)
{
    const int count = TCPClient_Write(client.tcp, AsBytes(client.request.View().substr(client.sent)));
    if (count <= 0)
        return Wait(client);

    client.sent += count;
    RenewDeadline(client);
    if (client.sent < client.request.length)
        return;
    client.status = 0;
    client.contentLength = 0;
    client.state = State::Headers;
    client.callback(client, wHTTPClient_STATUS_SENT);
}

void ReadHeaders(wHTTPClient& client)
{
    const size_t fresh = Receive<kHeadReadSize>(client);
    const size_t headSize = HTTPHead_Size(client.response.View(), fresh);
    if (headSize == 0) {
        if (client.response.length > kMaxHTTPHeadSize)
            client.state = State::Failed;
        return;
    }
    client.state = ParseHead(client, client.response.View().substr(0, headSize)) ? State::Body : State::Failed;
    wString_TrimStart(client.response, headSize);
}

void ReadBody(wHTTPClient& client)
{
    const size_t fresh = Receive<kBodyReadSize>(client);
    if (client.response.length >= client.contentLength)
        client.state = State::Done;
    if (fresh == 0)
        return;

    if (client.contentLength != 0)
        client.progress = static_cast<float>(client.response.length) / static_cast<float>(client.contentLength);
    client.callback(client, wHTTPClient_STATUS_PROGRESS);
}

void Finish(wHTTPClient& client, wHTTPClientStatus status)
{
    TCPClient_Disconnect(client.tcp);
    const Weak<wHTTPClient> alive = &client;
    const int result = client.callback(client, status);
    if (alive)
        client.state = result == 1 ? State::Dispose : State::Idle;
}

/// Leaves the owner an empty record.
void wHTTPClient_Internal_Dispose(wHTTPClient& client)
{
    client.task.Reset();
    wHTTPClient_Internal_ClearHeaders(client.requestHeaders);
    wHTTPClient_Internal_ClearHeaders(client.responseHeaders);
    wString_Dispose(client.request);
    wString_Dispose(client.response);
    TCPClient_Dispose(client.tcp);
}

void wHTTPClient_Work(wHTTPClient& client, MonotonicMs now)
{
    switch (client.state) {
    case State::Idle:
        return;
    case State::Connect:
        return Connect(client, now);
    case State::Send:
        return Send(client);
    case State::Headers:
        return ReadHeaders(client);
    case State::Body:
        return ReadBody(client);
    case State::Done:
        return Finish(client, wHTTPClient_STATUS_DONE);
    case State::Failed:
        return Finish(client, wHTTPClient_STATUS_TIMEOUT);
    case State::Dispose:
        return wHTTPClient_Internal_Dispose(client);
    }
}

// The request.

/// False without memory.
bool WriteRequest(wHTTPClient& client, const char* method, std::string_view path, std::string_view body)
{
    wString& request = client.request;
    wString_Clear(request);
    if (wString_sprintf(request, "%s %.*s HTTP/1.1\r\n", method, PRINTF_VIEW(path)) != 0)
        return false;
    for (const wHTTPHeader& header : client.requestHeaders) {
        if (wString_sprintf(request, "%s: %s\r\n", header.name.CString(), header.value.CString()) != 0)
            return false;
    }
    return wString_Put(request, "\r\n") == 0 && wString_Append(request, body) == 0;
}

int Start(wHTTPClient& client, const char* method, std::string_view path, std::string_view body,
          wHTTPClientCallback callback, uint32_t timeoutS)
{
    if (!WriteRequest(client, method, path, body))
        return -1;
    wHTTPClient_Internal_ClearHeaders(client.responseHeaders);
    wString_Clear(client.response);
    client.sent = 0;
    client.progress = 0;
    client.callback = callback;
    client.timeoutS = timeoutS;
    RenewDeadline(client);
    client.state = State::Connect;
    return 0;
}

int Initialize(wHTTPClient& client, std::string_view host, uint16_t port)
{
    if (TCPClient_Initialize(client.tcp, host, port) != 0)
        return -2;
    if (wString_Initialize(client.request, kHeadReadSize) != 0 ||
        wString_Initialize(client.response, kHeadReadSize) != 0)
        return -4;
    client.task = StateMachineWorker_CreateTask<wHTTPClient_Work>(client, "wHTTPClient");
    if (!client.task)
        return -5;

    const HTTPHeader defaults[] = {{"Host", host}, {"User-Agent", "Vond wHTTPClient"}, {"Connection", "close"}};
    for (const auto& [name, value] : defaults) {
        if (wHTTPClient_SetHeader(client, name, value) != 0)
            return -1;
    }
    return 0;
}

} // namespace

int wHTTPClient_Initialize(std::string_view host, uint16_t port, Owned<wHTTPClient>& out)
{
    return InitializePtr<Initialize>(out, host, port);
}

void wHTTPClient_Dispose(Owned<wHTTPClient>& client)
{
    client.reset();
}

int wHTTPClient_GET(wHTTPClient& client, std::string_view path, wHTTPClientCallback callback, uint32_t timeoutS)
{
    if (client.state != State::Idle)
        return 1;
    return Start(client, "GET", path, "", callback, timeoutS != 0 ? timeoutS : kDefaultGetTimeoutS);
}

int wHTTPClient_POST(wHTTPClient& client, std::string_view path, std::string_view body, wHTTPClientCallback callback,
                     uint32_t timeoutS)
{
    if (client.state != State::Idle)
        return 1;
    if (wHTTPClient_SetHeader(client, kContentLength, std::to_string(body.size())) != 0)
        return -1;
    return Start(client, "POST", path, body, callback, timeoutS);
}

int wHTTPClient_SetHeader(wHTTPClient& client, std::string_view name, std::string_view value, wHTTPHeader** out)
{
    wHTTPHeader* header = wHTTPClient_Internal_SetHeader(client.requestHeaders, name, value);
    if (out)
        *out = header;
    return header ? 0 : -1;
}

int wHTTPClient_GetHeader(const wHTTPClient& client, std::string_view name, wHTTPHeader*& out)
{
    out = wHTTPClient_Internal_GetHeader(client.requestHeaders, name);
    return out ? 0 : 1;
}

void wHTTPClient_RemoveHeader(wHTTPClient& client, const wHTTPHeader* header)
{
    wHTTPClient_Internal_RemoveHeader(client.requestHeaders, header);
}

void wHTTPClient_ClearHeaders(wHTTPClient& client)
{
    wHTTPClient_Internal_ClearHeaders(client.requestHeaders);
}

int wHTTPClient_SetAuthorization(wHTTPClient& client, std::string_view username, std::string_view password)
{
    const std::string credentials = Format("%.*s:%.*s", PRINTF_VIEW(username), PRINTF_VIEW(password));
    wString value;
    if (wString_Put(value, "Basic ") != 0 || wString_AppendAsBase64(value, AsBytes(credentials)) != 0)
        return -1;
    wHTTPClient_RemoveHeader(client, wHTTPClient_Internal_GetHeader(client.requestHeaders, kAuthorization));
    return wHTTPClient_SetHeader(client, kAuthorization, value.View());
}

int wHTTPClient_ParseHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    const std::optional<HTTPHeader> header = HTTPHead_SplitHeader(line);
    if (!header)
        return -1;
    name = header->name;
    value = header->value;
    return 0;
}
