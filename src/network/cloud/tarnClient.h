#pragma once

// Hands local files to remote tools, by way of the file server. A service opens the file each time that a tool asks,
// and answers with how far the transfer has come:
//
//     tarnClientHandle file;
//     if (tarnClient_OpenFile(path, file) != 0)
//         return -2;
//     data = tarnClientFile_Describe(*file);
//     return file->state == tarnClientFile_State::Done ? 0 : 1;

#include "network/cloud/CloudClientNetwork.h"
#include "network/cloud/tarnClientFile.h"

/// The queue of transfers, and the encrypted session on which they ask the file server for a place.
struct tarnClient {
    static constexpr int kMaxFiles = 11;

    ComValue networkID;
    Weak<CloudClientNetwork> network; ///< Owned by the cloud client.
    TaskHandle task;
    Weak<CloudClientSession> session; ///< Owned by the network.
    Weak<wComSessionHooks::Hook> hook;
    OwnedList<tarnClientFile> files;

    ~tarnClient();
};

/// Made on first use, and kept until the program ends.
extern Owned<tarnClient> g_TarnClient;

/// Attaches the handle to the transfer of that path, which starts now unless it is queued already.
/// Returns 0; -1, logged, when the queue is full, for a file above 10 MiB, and without memory.
[[nodiscard]] int tarnClient_OpenFile(std::string_view path, tarnClientHandle& handle);

/// Empties the handle; the transfer goes on. A handle that goes out of scope does the same.
void tarnClient_CloseFile(tarnClientHandle& handle);

/// For a file that has been replaced or removed: ends its transfer, so that nobody gets the URL of the old content.
void tarnClient_ForgetFile(std::string_view path);

// The client itself

/// Makes and starts `g_TarnClient` as far as that is not done. Returns 0, also without a session; -1 without memory.
[[nodiscard]] int tarnClient_Initialize();
void tarnClient_Dispose();

/// Opens the session. Returns 0; 1 when it is open; -1.
int tarnClient_Start(tarnClient& client);
void tarnClient_Stop();

/// The session, once it encrypts; else null.
wComSession* tarnClient_EncryptedSession(const tarnClient& client);

/// Returns 0; -1 without memory; -2 when the queue is full.
[[nodiscard]] int tarnClient_QueueFile(tarnClient& client, Owned<tarnClientFile> file);

/// Hands the record over to the caller.
Owned<tarnClientFile> tarnClient_DequeueFile(tarnClientFile& file);

/// Returns 0; 1 when that path is not queued; -1 without a client.
[[nodiscard]] int tarnClient_GetFile(std::string_view path, tarnClientFile*& out);

void tarnClient_Work(tarnClient& client, MonotonicMs now);

// The session's callbacks, which only print.
int tarnClient_SessionEvent(tarnClient& client, wComSession& session, wComSession_Event event, wComSession* data);
int tarnClient_MessageReceived(tarnClient& client, ComMessage& message, MonotonicMs now);
int tarnClient_JSONMessageReceived(tarnClient& client, ComMessage& message, jansson_t* request, Json& data,
                                   MonotonicMs now);
