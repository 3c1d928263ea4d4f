#pragma once

#include "devices/ioboard/ZorvexBootloader_HWInfo.h"
#include "network/SimpleHTTPClient.h"
#include "wcom/ComMessage.h"

/// Keeps the IO board's firmware up to date. A heartbeat of the board starts it: it finds the image that the board
/// ought to run, downloads and checks it, and has the bootloader erase, take it line by line, verify and reboot.
///
/// A message to the board is repeated every 500 ms until it is answered. A state that lasts 15 s is an error, and 15 s
/// after an error the next heartbeat may start again.
struct ZorvexBootloaderClient {
    enum class State : uint8_t {
        Idle,
        GetLatest,
        GettingLatest,
        Starting,
        DownloadFirmware,
        DownloadingFirmware,
        Parse,
        Erase,
        Erasing,
        InitProgram,
        Program,
        Programing,
        Verify,
        Veryfing,
        Restart,
        Restarting,
        Error,
        ErrorWait,
        Halt, ///< For good, after four attempts in a row that did not leave the board running the image: the board's
              ///< flash is spared.
    };

    enum class Error : uint8_t {
        None = 0,
        Timeout = 5,
        NoList = 6,
        NoByteCount = 14,
        NoLineLength = 15,
        ShortLine = 16,
        NoTargetVersion = 17,
    };

    static constexpr std::string_view kChannelA = "ZVX-BTL";
    static constexpr std::string_view kChannelB = "BTL";

    State state = State::Idle;
    State previousState = State::Idle; ///< As the last step saw it.
    Error error = Error::None;         ///< The last one that had a code.
    MonotonicMs deadline = 0;          ///< Of the state; 0 before the first step.
    MonotonicMs nextResend = 0;

    ZorvexBootloader_HWInfo* board = nullptr; ///< Borrowed.
    ComValue destination;
    uint32_t targetVersion = 0;

    std::string folder;
    std::string baseURL;
    SimpleHTTPClientHandle listRequest;
    SimpleHTTPClientHandle download;
    std::string downloadPath;    ///< Of the latest download.
    bool justDownloaded = false; ///< The image to be checked is fresh, so fetching it again would not help.

    Buffer image; ///< Its read position is at the line that the board has yet to take.
    uint32_t totalLines = 0;
    uint32_t linesProgrammed = 0;
    float progress = 0;             ///< In percent.
    uint32_t attempts = 0;          ///< Erases since the board was last seen running the image it was given.
    uint32_t programmedVersion = 0; ///< The target of the last attempt; 0 before the first.
};

inline constexpr std::array<const char*, 19> ZorvexBootloaderClient_State_Str = {
    "Idle",
    "GetLatest",
    "GettingLatest",
    "Starting",
    "DownloadFirmware",
    "DownloadingFirmware",
    "Parse",
    "Erase",
    "Erasing",
    "InitProgram",
    "Program",
    "Programing",
    "Verify",
    "Veryfing",
    "Restart",
    "Restarting",
    "ERROR",
    "ERRORWAIT",
    "SPRCHALT",
};

/// Images are kept in `folder`. `board` outlives the client. Returns 0; -1 without memory; -2 without the folder.
[[nodiscard]] int ZorvexBootloaderClient_Initialize(std::string_view folder, std::string_view baseURL,
                                                    const ComValue& destination, ZorvexBootloader_HWInfo& board,
                                                    Owned<ZorvexBootloaderClient>& out);

/// Ends its requests to the server, and frees it. Null is allowed.
void ZorvexBootloaderClient_Dispose(Owned<ZorvexBootloaderClient>& client);

void ZorvexBootloaderClient_Work(ZorvexBootloaderClient& client, MonotonicMs now);

/// True from the erase until the board has restarted. The line is then the client's alone.
inline bool ZorvexBootloaderClient_IsProgramming(const ZorvexBootloaderClient& client)
{
    using enum ZorvexBootloaderClient::State;
    return client.state >= Erase && client.state <= Restarting;
}

inline void ZorvexBootloaderClient_Fail(ZorvexBootloaderClient& client, ZorvexBootloaderClient::Error error)
{
    client.error = error;
    client.state = ZorvexBootloaderClient::State::Error;
}

// Toward the board

/// Returns 1 when `out` holds a message, else 0.
int ZorvexBootloaderClient_NextMessage(ZorvexBootloaderClient& client, ComMessage& out, MonotonicMs now);

/// Returns 0.
int ZorvexBootloaderClient_MessageReceived(ZorvexBootloaderClient& client, ComMessage& message, MonotonicMs now);

// Toward the download server

/// Where the image of the target version is kept.
std::string ZorvexBootloaderClient_GetOWFPath(const ZorvexBootloaderClient& client);

// The steps of the states that they are named after.
void ZorvexBootloaderClient_GetLatest(ZorvexBootloaderClient& client);
void ZorvexBootloaderClient_DownloadFirmware(ZorvexBootloaderClient& client);

// An answer counts even after a timeout, unless the target has changed or programming has begun or halted.
void ZorvexBootloaderClient_GetLatest_Callback(ZorvexBootloaderClient& client, SimpleHTTPClientEvent event,
                                               SimpleHTTPClient& request);
void ZorvexBootloaderClient_DownloadFirmware_Callback(ZorvexBootloaderClient& client, SimpleHTTPClientEvent event,
                                                      SimpleHTTPClient& request);
