#pragma once

#include "network/SimpleHTTPClient.h"
#include "wcom/ComMessage.h"

struct tarnClient;

/// Tools see these numbers.
enum class tarnClientFile_State : int32_t {
    Init = 0,
    NoLocalFile = 1, ///< It is sent as soon as it appears.
    Send = 2,        ///< To ask the server for a place, once the session encrypts.
    SendTimeout = 3,
    SendRequested = 4,
    SendAccepted = 5,
    SendRejected = 6,  ///< Never entered.
    SendNotNeeded = 7, ///< The server has this content.
    Sending = 8,
    Sent = 9,
    Timeout = 10, ///< The record is about to be freed.
    Failed = 11,  ///< At the server, or on the way there: tried again.
    Restart = 12,
    Error = 13, ///< Here: not tried again.
    Done = 14,
};

inline constexpr std::array<const char*, 15> tarnClientFile_State_PRI = {
    "Init",         "NoLocalFile",  "Send",          "SendTimeout", "SendRequested",
    "SendAccepted", "SendRejected", "SendNotNeeded", "Sending",     "Sent",
    "Timeout",      "Failed",       "Restart",       "Error",       "Done"};

enum class tarnClientFile_Key { Read = 0, Write = 1 };

/// The transfer of one file. The client's queue owns it, and frees it 10 s after it was last opened, unless a handle is
/// attached or a request is under way.
struct tarnClientFile : Watchable {
    static constexpr uint32_t kMaxSize = 10 * 1024 * 1024;

    tarnClient* client = nullptr;
    wString path; ///< Empty when it was opened without one.
    wString url;  ///< From the server.
    uint32_t size = 0;
    tarnClientFile_State state = tarnClientFile_State::Init;
    MonotonicMs deadline = 0;  ///< 0 until its next step.
    MonotonicMs waitUntil = 0; ///< 0 for none.
    std::array<uint8_t, 16> writeKey{};
    std::array<uint8_t, 16> readKey{};
    float progress = 0; ///< In percent.
    int handles = 0;
    SimpleHTTPClientHandle upload;

    ~tarnClientFile();
};

/// Keeps a transfer in the queue for as long as it is attached.
struct tarnClientHandle {
    Weak<tarnClientFile> file;

    tarnClientHandle() = default;
    tarnClientHandle(const tarnClientHandle&) = delete;
    tarnClientHandle& operator=(const tarnClientHandle&) = delete;
    ~tarnClientHandle();

    tarnClientFile& operator*() const { return *file; }
    tarnClientFile* operator->() const { return file; }
};

/// Starts the transfer, anew when it has ended. Returns 0; 1 when it is under way; -2 while there is no local file.
int tarnClientFile_Send(tarnClientFile& file);

/// The URL with one of the keys, in `g_StringBuffer`.
const char* tarnClientFile_GetURL(const tarnClientFile& file, tarnClientFile_Key which);

/// What a tool is told: {"version": 1, "state": <number>}, with "progress" while `Sending` and "url" when `Done`.
[[nodiscard]] Json tarnClientFile_Describe(const tarnClientFile& file);

// For the client

/// Returns 0; -1 without memory; -2 for a file above `kMaxSize`.
[[nodiscard]] int tarnClientFile_Initialize(tarnClientFile& file, tarnClient& client, std::string_view path);

/// Makes a record and queues it. Returns 0; -1 without memory; -2, printed, when it is refused.
[[nodiscard]] int tarnClientFile_InitializePtr(tarnClient& client, std::string_view path, tarnClientFile*& out);

void tarnClientFile_Attach(tarnClientFile& file, tarnClientHandle& handle);
void tarnClientFile_Detach(tarnClientHandle& handle);

void tarnClientFile_Work(tarnClientFile& file, MonotonicMs now);

/// Ends its request and its upload, without a callback.
void tarnClientFile_Dispose(tarnClientFile& file);

/// Takes the record off the queue and frees it.
void tarnClientFile_DisposePtr(tarnClientFile*& file);

/// Takes only a reply that came encrypted: it says where the file goes.
int tarnClientFile_req_callback(tarnClientFile& file, ComMessage_Event event, ComMessage& request, ComMessage* reply,
                                MonotonicMs now);
void tarnClientFile_UPLOAD_Callback(tarnClientFile& file, SimpleHTTPClientEvent event, SimpleHTTPClient& request);
