#include "network/cloud/tarnClientFile.h"

#include "Libs/Format.h"
#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "network/URLSecrets.h"
#include "network/cloud/tarnClient.h"

namespace {

using State = tarnClientFile_State;

constexpr uint64_t kLifetimeMs = 10'000;
constexpr uint64_t kRetryMs = 5000;
constexpr uint64_t kRequestTimeoutMs = 4000;
constexpr int kRequestTries = 4;
constexpr uint64_t kUploadTimeoutMs = 10'000;
constexpr uint8_t kBodyVersion = 1;

/// Any other code is a refusal.
enum class ReplyCode : int8_t { UploadWanted = 0, NotNeeded = 1 };

std::array<char, 33> KeyText(std::span<const uint8_t, 16> key)
{
    std::array<char, 33> text{};
    hex_toString(key, text);
    return text;
}

bool IsUnderWay(const tarnClientFile& file)
{
    return file.state == State::SendRequested || file.state == State::Sending;
}

/// Through the device, since a request may outlive the session that it was sent on.
void ForgetRequests(const tarnClientFile& file)
{
    if (file.client && file.client->network && file.client->network->device)
        wComDevice_RemoveCallbacks(*file.client->network->device, &file);
}

/// Takes the size and the digest anew: the file may have appeared or grown since it was queued.
bool Measure(tarnClientFile& file, MD5Digest& digest)
{
    File stream;
    if (const int result = File_Open(stream, file.path.View(), "rb"); result != 0) {
        wrintf("File_Open(\"%s\") failed! (%i)", file.path.CString(), result);
        return false;
    }
    const int64_t size = File_GetSize(stream);
    if (size < 0 || size > tarnClientFile::kMaxSize) {
        wrintf("File \"%s\" %s", file.path.CString(), size < 0 ? "cannot be measured" : "is too big to send");
        return false;
    }
    file.size = static_cast<uint32_t>(size);

    const int result = File_Hash(&stream, {}, digest);
    if (result != 0)
        wrintf("File_Hash: %i", result);
    return result == 0;
}

bool WriteRequest(const tarnClientFile& file, const MD5Digest& digest, Buffer& body)
{
    constexpr uint8_t kDigestFollows = 1;
    return Buffer_AddUInt8(body, kBodyVersion) == 0 && Buffer_AddUInt32(body, file.size) == 0 &&
           Buffer_AddUInt8(body, kDigestFollows) == 0 && Buffer_AddBuffer(body, digest) == 0 &&
           Buffer_AddString(body, file.path.View()) == 0;
}

State RequestPlace(tarnClientFile& file)
{
    wComSession* session = tarnClient_EncryptedSession(*file.client);
    ComMessage* message = nullptr;
    if (!session ||
        wComSession_CreateMessage(*session, {}, ComMessage_Type::Request, "req", kComBodyExpandable, message) != 0)
        return State::Send;

    MD5Digest digest;
    if (!Measure(file, digest) || !WriteRequest(file, digest, message->body)) {
        wComSession_DestroyMessage(*session, *message);
        return State::Error;
    }
    ForgetRequests(file); // The end of an earlier one must not pass for the end of this one.
    const int result = wComSession_SendOrDestroy(*session, *message, kRequestTimeoutMs, kRequestTries,
                                                 Bind<tarnClientFile_req_callback>(file));
    if (result == 0)
        return State::SendRequested;
    wrintf("wComSession_SendMessage: %i", result);
    return State::Error;
}

State Fail(const char* reason)
{
    wrintf("%s", reason);
    return State::Failed;
}

State ReadReply(tarnClientFile& file, Buffer& body)
{
    uint8_t version = 0;
    ReplyCode code{};
    if (Buffer_Read(body, version) != 0 || version != kBodyVersion || Buffer_Read(body, code) != 0)
        return State::Failed;
    if (code != ReplyCode::UploadWanted && code != ReplyCode::NotNeeded) {
        wrintf("Failed to request a tarnTransfer! Server returned errorcode: %i", ToUnderlying(code));
        return State::Failed;
    }

    file.readKey = file.writeKey = {};
    std::string_view url;
    if (Buffer_ReadString(body, url) != 0 || wString_Set(file.url, url) != 0)
        return Fail("Failed to read url from tarnServer response!");
    wrintf("URL: \"%s\"", URL_MaskSecrets(url).c_str());
    if (Buffer_ReadBuffer(body, file.readKey) != file.readKey.size())
        return Fail("Failed to read readKey from tarnServer response!");

    if (code == ReplyCode::NotNeeded) {
        wrintf("tarnTransfer not neccessary!");
        return State::SendNotNeeded;
    }
    if (Buffer_ReadBuffer(body, file.writeKey) != file.writeKey.size())
        return Fail("Failed to read writeKey from tarnServer response!");
    return State::SendAccepted;
}

void PrintURL(const wURL& url)
{
    const auto shown = [](const char* part) { return part ? part : "NULL"; };
    puts("----------wURL-----------\r");
    printf("scheme: %s\r\n", shown(url.scheme));
    printf("username: %s\r\n", shown(url.username));
    printf("password: %s\r\n", url.password ? kMaskedSecret : "NULL");
    printf("host: %s\r\n", shown(url.host));
    printf("port: %i\r\n", url.port);
    printf("path: %s\r\n", shown(url.path));
    printf("query: %s\r\n", URL_MaskQuery(shown(url.query)).c_str());
    printf("fragment: %s\r\n", shown(url.fragment));
    puts("---------------------------\r");
}

State StartUpload(tarnClientFile& file)
{
    wURL place;
    if (wURL_init(place, file.url.CString()) != 0 || !place.host)
        return Fail("The file server's URL is malformed");
    PrintURL(place);

    // The server takes uploads on plain port 80, whatever the URL that it gives to readers.
    const std::string url =
        Format("%s://%s/%s?key=%s", "http", place.host, place.path ? place.path : "", KeyText(file.writeKey).data());
    wrintf("tarnClientFile_PostCallback: Uploading file \"%s\" to URL: \"%s\"\r\n", file.path.CString(),
           URL_MaskSecrets(url).c_str());
    const int result = SimpleHTTPClient_PUT(url, file.path.View(), kUploadTimeoutMs,
                                            Bind<tarnClientFile_UPLOAD_Callback>(file), &file.upload);
    return result == 0 ? State::Sending : State::Failed;
}

State Step(tarnClientFile& file, MonotonicMs now)
{
    switch (file.state) {
    case State::NoLocalFile:
        return File_Exist(file.path.View()) ? State::Send : State::NoLocalFile;
    case State::Send:
        return RequestPlace(file);
    case State::SendTimeout:
        wrintf("tarnClient failed to send file! Timeout occured when requesting to send file!");
        return State::Send;
    case State::SendAccepted:
        return StartUpload(file);
    case State::SendRejected:
        return State::Error;
    case State::SendNotNeeded:
    case State::Sent:
        return State::Done;
    case State::Failed:
        file.waitUntil = now + kRetryMs;
        return State::Restart;
    case State::Restart:
        return State::Send;
    default:
        return file.state;
    }
}

} // namespace

tarnClientFile::~tarnClientFile()
{
    tarnClientFile_Dispose(*this);
}

tarnClientHandle::~tarnClientHandle()
{
    tarnClientFile_Detach(*this);
}

int tarnClientFile_Send(tarnClientFile& file)
{
    if (file.state == State::Send || IsUnderWay(file))
        return 1;
    if (file.state == State::NoLocalFile)
        return -2;
    file.state = State::Send;
    return 0;
}

const char* tarnClientFile_GetURL(const tarnClientFile& file, tarnClientFile_Key which)
{
    const auto key = KeyText(which == tarnClientFile_Key::Write ? file.writeKey : file.readKey);
    snprintf(g_StringBuffer.data(), g_StringBuffer.size(), "%s?key=%s", file.url.CString(), key.data());
    return g_StringBuffer.data();
}

Json tarnClientFile_Describe(const tarnClientFile& file)
{
    Json data = jansson_object({{"version", 1}, {"state", file.state}});
    if (file.state == State::Sending)
        Json_Set(data, "progress", file.progress);
    else if (file.state == State::Done)
        Json_Set(data, "url", tarnClientFile_GetURL(file, tarnClientFile_Key::Read));
    return data;
}

int tarnClientFile_Initialize(tarnClientFile& file, tarnClient& client, std::string_view path)
{
    File stream = File_TryOpen(path, "rb");
    const int64_t size = std::max<int64_t>(File_GetSize(stream), 0);
    if (size > tarnClientFile::kMaxSize)
        return -2;
    if (wString_Set(file.path, path) != 0)
        return -1;

    file.client = &client;
    file.size = static_cast<uint32_t>(size);
    file.state = File_Exist(path) ? State::Init : State::NoLocalFile;
    return 0;
}

int tarnClientFile_InitializePtr(tarnClient& client, std::string_view path, tarnClientFile*& out)
{
    Owned<tarnClientFile> file = MakeOwned<tarnClientFile>();
    if (!file)
        return -1;
    int result = tarnClientFile_Initialize(*file, client, path);
    if (result == 0)
        result = tarnClient_QueueFile(client, std::move(file));
    if (result != 0) {
        printf("tarnClientFile_Initialize: %i\r\n", result);
        return -2;
    }

    out = LinkedList_GetLast(client.files);
    wrintf("tarnClientFile_Send: %i", tarnClientFile_Send(*out));
    wrintf("tarnClientFile_Initialize(%p): \"%s\" > %s", static_cast<void*>(out), out->path.CString(),
           tarnClientFile_State_PRI[ToUnderlying(out->state)]);
    return 0;
}

void tarnClientFile_Attach(tarnClientFile& file, tarnClientHandle& handle)
{
    tarnClientFile_Detach(handle);
    handle.file = &file;
    ++file.handles;
    file.deadline = 0;
}

void tarnClientFile_Detach(tarnClientHandle& handle)
{
    if (handle.file)
        --handle->handles;
    handle.file = nullptr;
}

void tarnClientFile_Work(tarnClientFile& file, MonotonicMs now)
{
    if (file.deadline == 0)
        file.deadline = now + kLifetimeMs;
    if (now < file.waitUntil)
        return;
    file.waitUntil = 0;
    file.state = Step(file, now);

    if (file.handles > 0 || now < file.deadline)
        return;
    if (IsUnderWay(file)) {
        file.deadline = now + kLifetimeMs;
        wrintf("Pushed tarnFile timeout 10 seconds forward!");
    } else {
        file.state = State::Timeout;
    }
}

void tarnClientFile_Dispose(tarnClientFile& file)
{
    ForgetRequests(file);
    file.upload.Cancel();
    file.ReleaseWatchers();
}

void tarnClientFile_DisposePtr(tarnClientFile*& file)
{
    if (file)
        tarnClient_DequeueFile(*std::exchange(file, nullptr));
}

int tarnClientFile_req_callback(tarnClientFile& file, ComMessage_Event event, ComMessage&, ComMessage* reply,
                                MonotonicMs)
{
    if (file.state != State::SendRequested)
        return 0;

    switch (event) {
    case ComMessage_Event::Response:
        if (!reply->crypto.aesDecrypted)
            return kComRequestKeepWaiting;
        file.state = ReadReply(file, reply->body);
        break;
    case ComMessage_Event::Timeout:
    case ComMessage_Event::Removed: // Without an outcome: the encrypted session has ended.
        file.state = State::SendTimeout;
        break;
    case ComMessage_Event::Error:
        file.state = State::Error;
        break;
    default:
        break;
    }
    return 0;
}

void tarnClientFile_UPLOAD_Callback(tarnClientFile& file, SimpleHTTPClientEvent event, SimpleHTTPClient&)
{
    if (event == SimpleHTTPClient_Event_Done)
        file.progress = 100;
    file.state = event == SimpleHTTPClient_Event_Done ? State::Sent : State::Failed;
}
