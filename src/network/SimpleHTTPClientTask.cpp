// The steps of a running request.

#include "network/SimpleHTTPClient.h"

#include <cctype>
#include <charconv>

namespace {

using Error = SimpleHTTPClientError;
using State = SimpleHTTPClient::State;

// The head is read in small pieces, so that little of the body ends up in its buffer.
constexpr size_t kHeadReadSize = 64;
constexpr size_t kChunkSize = 10240;
constexpr std::string_view kLineEnd = "\r\n";

// Only records the failure; `ReportError` makes the callback in a later pass through the switch. A
// step has to return after this, or it may overwrite the state. The code replaces any HTTP status.
void Fail(SimpleHTTPClient& request, Error error)
{
    request.code = ToUnderlying(error);
    request.state = State::Error;
}

// Sending

void Connect(SimpleHTTPClient& request, MonotonicMs now)
{
    // Any other result means that the connection is still opening: the state stays, and the next
    // step asks again. This does not renew `lastActivity`, so the timeout bounds the whole
    // attempt.
    const int result = request.client.Connect(now);
    if (result == kConnectReady)
        request.state = State::Connected;
    else if (result == kConnectFailed)
        Fail(request, Error::ConnectionFailed);
}

void WritePending(SimpleHTTPClient& request, MonotonicMs now)
{
    const int count = request.client.Write(request.request.Unread());
    if (count > 0) {
        // A write may take only part: if 60 of 100 bytes go out, the next step offers the other
        // 40.
        Buffer_SetReadAddress(request.request, Buffer_GetReadAddress(request.request) + count);
        request.transferred += count;
        request.lastActivity = now;
    } else if (count < 0 && request.transferred > 0) { // Before the first byte the connection may still be opening.
        // An error before the first byte is retried at the next step, so a connection that never
        // opens ends as `Timeout`.
        Fail(request, Error::WriteFailed);
    }
}

/// Exactly the announced size is sent: a file that has grown is cut there, and one that has shrunk fails.
void LoadUploadChunk(SimpleHTTPClient& request)
{
    Buffer& pending = request.request;
    // `Send` comes here only when the buffer has been sent in full, so the reset loses nothing.
    Buffer_Reset(pending);
    // An upload of 25000 bytes goes out in chunks of 10240, 10240 and 4520. The minimum is taken
    // in 64 bits, so the cast cannot cut a large size.
    const auto size = static_cast<size_t>(std::min<uint64_t>(request.uploadLeft, kChunkSize));
    if (Buffer_ValidateSize(pending, 0, size) != 0)
        return Fail(request, Error::OutOfMemory);

    const int count = File_Read(request.upload, pending.Room().first(size));
    // A count of 0 while bytes are still owed is a failure too, since the Content-Length has
    // already promised them. A short read is fine: the rest stays in `uploadLeft`.
    if (count <= 0 || Buffer_ForwardWrite(pending, count) != 0)
        return Fail(request, Error::WriteFailed);
    request.uploadLeft -= count;
}

// The order matters: first what is in the buffer, then the next chunk of the file, and only when
// both are used up the response. A request without an upload passes straight from its buffer to
// reading.
void Send(SimpleHTTPClient& request, MonotonicMs now)
{
    if (!request.request.Unread().empty())
        return WritePending(request, now);
    if (request.uploadLeft > 0)
        return LoadUploadChunk(request);
    request.upload.reset();
    request.state = State::ReadHead;
}

// The head of the response

/// What has come into `buffer`. The request may fail on the way.
Bytes Receive(SimpleHTTPClient& request, MutableBytes buffer, MonotonicMs now)
{
    const int count = request.client.Read(buffer);
    // An empty result stands for a failure as well as for nothing received yet; the state tells
    // them apart.
    if (count < 0)
        Fail(request, Error::ReadFailed);
    if (count <= 0)
        return {};
    request.lastActivity = now;
    return buffer.first(count);
}

void ReadHead(SimpleHTTPClient& request, MonotonicMs now)
{
    std::array<uint8_t, kHeadReadSize> buffer;
    const Bytes fresh = Receive(request, buffer, now);
    if (fresh.empty())
        return;

    if (Buffer_AddBuffer(request.head, fresh) != 0)
        return Fail(request, Error::OutOfMemory);
    if (const size_t size = HTTPHead_Size(AsText(request.head.Data()), fresh.size())) {
        // With a head of 150 bytes, the third piece brings the buffer to 192, and the 42 unread
        // bytes are left for `ReadBody`.
        Buffer_SetReadAddress(request.head, size); // What stays unread is the start of the body.
        request.state = State::ParseHead;
    } else if (request.head.m_DataSize > kMaxHTTPHeadSize) {
        // Bounds the memory that a response without an end to its head can take.
        Fail(request, Error::InvalidHeader);
    }
}

std::optional<Error> ParseStatusLine(SimpleHTTPClient& request, std::string_view line)
{
    if (line.find(' ') == line.npos)
        return Error::InvalidHeader;
    // "HTTP/1.1 404 Not Found" gives the protocol "HTTP/1.1", the code 404 and the reason "Not
    // Found".
    request.protocol = HTTPHead_TakeUntil(line, " ");

    // Without digits `from_chars` leaves the code at 0, which is no HTTP status.
    std::from_chars(line.data(), line.data() + line.size(), request.code);
    if (!SimpleHTTPClient_HTTPStatusValidateCode(request.code))
        return Error::InvalidCode;

    // The space after the code is required, but the reason behind it may be empty.
    const size_t space = line.find(' ');
    if (space == line.npos)
        return Error::InvalidHeader;
    request.reason = line.substr(space + 1);
    return std::nullopt;
}

bool ParseContentLength(std::string_view text, uint32_t& length)
{
    // For text of blanks alone `npos + 1` wraps to 0, so the text becomes empty and the parse
    // fails.
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, length);
    // The number must fill the text and fit: "42" passes, while "42x", "-1" and 4294967296 do not.
    // Staying below `kMaxSize` leaves room for the NUL that `CompleteBody` adds.
    return parsed.ec == std::errc() && parsed.ptr == end && length < Buffer::kMaxSize;
}

/// `part` lies in `buffer`.
void ToLowerCase(Buffer& buffer, std::string_view part)
{
    // Changes the bytes in place, so every view into the buffer sees the lower case.
    for (uint8_t& byte : buffer.Data().subspan(AsBytes(part).data() - buffer.m_Buffer, part.size()))
        byte = static_cast<uint8_t>(std::tolower(byte));
}

/// False for a length that cannot be read. A header counts even when there is no room to store it.
bool TakeHeader(SimpleHTTPClient& request, const HTTPHeader& header)
{
    // Header names ignore case, so this has to come before the comparisons below.
    ToLowerCase(request.head, header.name);
    if (request.headerCount < request.headers.size())
        request.headers[request.headerCount++] = header;

    // The value must match in full: with a charset behind it the kind stays `Other`.
    if (header.name == "content-type" && header.value == "application/json")
        request.contentKind = SimpleHTTPClient::ContentKind::Json;
    if (header.name != "content-length")
        return true;
    request.lengthGiven = true;
    return ParseContentLength(header.value, request.contentLength);
}

bool IsSuccess(uint32_t code)
{
    return code >= 200 && code <= 299;
}

void ParseHead(SimpleHTTPClient& request)
{
    // The read address is the size of the head, which keeps body bytes out of the parse. The
    // protocol, reason and headers become views into this buffer, so nothing may be added to it
    // from here on.
    std::string_view lines = AsText(request.head.Data()).substr(0, Buffer_GetReadAddress(request.head));
    if (const std::optional<Error> error = ParseStatusLine(request, HTTPHead_TakeUntil(lines, kLineEnd)))
        return Fail(request, *error);

    while (!lines.empty()) {
        const std::optional<HTTPHeader> header = HTTPHead_SplitHeader(HTTPHead_TakeUntil(lines, kLineEnd));
        if (header && !TakeHeader(request, *header))
            return Fail(request, Error::InvalidHeader);
    }
    // Nothing here tells where such a body ends, a chunked one for instance; a download would put an empty file in
    // place of its target.
    if (request.path && !request.lengthGiven && IsSuccess(request.code))
        return Fail(request, Error::InvalidHeader);
    // Until now this counted bytes sent. `StoreBody` subtracts it from the content length, so it
    // has to start the body at 0.
    request.transferred = 0;
    // A download opens its file for an error status too; `ReportError` then discards it.
    request.state = request.path ? State::OpenFile : State::ReadBody;
}

// The body of the response

void OpenFile(SimpleHTTPClient& request)
{
    if (FileReplacement_Begin(request.download, *request.path, FileAccess::Private) != SaveResult::Ok) {
        std::printf("SimpleHTTPClient: Failed to open file (%i): %s\r\n", -1, request.path->c_str());
        return Fail(request, Error::FailedOnSave);
    }
    request.state = State::ReadBody;
}

/// What lies beyond the announced length is dropped.
void StoreBody(SimpleHTTPClient& request, Bytes bytes)
{
    // `transferred` never passes `contentLength`, so this cannot wrap. With 90 of 100 bytes
    // stored, a read of 64 keeps 10.
    const auto missing = static_cast<size_t>(request.contentLength - request.transferred);
    bytes = bytes.first(std::min(bytes.size(), missing));
    if (bytes.empty())
        return;

    request.transferred += bytes.size();
    if (request.path && FileReplacement_Write(request.download, bytes) != SaveResult::Ok)
        Fail(request, Error::FailedOnSave);
    if (!request.path && Buffer_AddBuffer(request.response, bytes) != 0)
        Fail(request, Error::OutOfMemory);
}

void CompleteBody(SimpleHTTPClient& request)
{
    if (!request.path && Buffer_AddChar(request.response, '\0') != 0)
        return Fail(request, Error::OutOfMemory);
    // A status outside 200 to 299 stays in `code`, and a body kept in memory can still be read in
    // the callback.
    request.state = IsSuccess(request.code) ? State::Done : State::Error;
}

void ReadBody(SimpleHTTPClient& request, MonotonicMs now)
{
    // Takes the body bytes that came in with the head. On later steps none are left, and this
    // stores nothing.
    StoreBody(request, *Buffer_Take(request.head, request.head.m_BytesLeft));
    // Without this check, a failure to store the last bytes could be overwritten with `Done` by
    // `CompleteBody`.
    if (request.state != State::ReadBody)
        return;
    // Tested before reading, so that an empty body, or one that came whole with the head, does not
    // wait for bytes that will not arrive.
    if (request.transferred == request.contentLength)
        return CompleteBody(request);

    std::array<uint8_t, kChunkSize> buffer;
    StoreBody(request, Receive(request, buffer, now));
}

// The end

/// The handle lets go first, so that the callback is free to drop it or to start its next request on it.
void Report(SimpleHTTPClient& request, SimpleHTTPClientEvent event)
{
    // The record is freed in the next step, not here, so it stays whole while the callback runs.
    request.state = State::Dispose;
    request.ReleaseWatchers();
    request.callback(event, request);
}

/// The file is put in place in the same step as the callback: a cancelled request never leaves one.
void ReportDone(SimpleHTTPClient& request)
{
    // A failed commit moves to `Error` without a callback, so the next step makes the only one.
    if (request.path && FileReplacement_Commit(request.download) != SaveResult::Ok)
        return Fail(request, Error::FailedOnSave);
    Report(request, SimpleHTTPClient_Event_Done);
}

void ReportError(SimpleHTTPClient& request)
{
    // Discarded before the callback, which therefore finds no partial file. This runs for requests
    // that opened no download too.
    FileReplacement_Dispose(request.download);
    std::printf("SimpleHTTPClient: Error occurred: %i (%s)\r\n", static_cast<int>(request.code),
                SimpleHTTPClient_GetErrorString(request));
    Report(request, SimpleHTTPClient_Event_Error);
}

void Enter(SimpleHTTPClient& request, State next)
{
    request.state = next;
}

} // namespace

void SimpleHTTPClient_TaskFunc(SimpleHTTPClient& request, MonotonicMs now)
{
    // Relies on the order of the states: those before `Error` can time out, `Done` among them.
    // With the last activity at 2000 and a timeout of 5000, the request fails at 7000, and the
    // switch below reports it in the same call.
    if (request.state < State::Error && now >= request.lastActivity + request.timeoutMs)
        Fail(request, Error::Timeout);

    switch (request.state) {
    case State::Start:
        return Enter(request, State::Prepare);
    case State::Prepare:
        return Enter(request, State::Connect);
    case State::Connect:
        return Connect(request, now);
    case State::Connected:
        return Enter(request, State::Send);
    case State::Send:
        return Send(request, now);
    case State::ReadHead:
        return ReadHead(request, now);
    case State::ParseHead:
        return ParseHead(request);
    case State::OpenFile:
        return OpenFile(request);
    case State::ReadBody:
        return ReadBody(request, now);
    case State::Done:
        return ReportDone(request);
    case State::Error:
        return ReportError(request);
    case State::Dispose:
        // Destroys `request`, so nothing may touch it after this.
        return SimpleHTTPClient_Dispose(request);
    }
}
