// The updater's dealings with the download server.

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "devices/ioboard/ZorvexBootloaderClient.h"

#include <charconv>

namespace {

using Client = ZorvexBootloaderClient;
using State = Client::State;

constexpr uint64_t kRequestTimeoutMs = 5000;

std::string EncodeBlanks(std::string_view name)
{
    std::string encoded;
    for (const char& c : name)
        encoded += c == ' ' ? "%20" : std::string_view(&c, 1);
    return encoded;
}

/// The URL of `name` in the server's folder for this board and release.
std::string URLOf(const Client& client, const std::string& name)
{
    const ZorvexBootloader_HWInfo& board = *client.board;
    return Format("%s/%s/v%u/%s/%s/%s", client.baseURL.c_str(), EncodeBlanks(board.modelName.data()).c_str(),
                  board.modelID, board.hwBeta ? "beta" : "production", EncodeBlanks(board.fwRelease.data()).c_str(),
                  name.c_str());
}

bool TakesAnswers(const Client& client)
{
    return !ZorvexBootloaderClient_IsProgramming(client) && client.state != State::Halt;
}

/// The highest number among the files named like "12.ofw"; 0 without one.
uint32_t NewestVersion(const jansson_t* list)
{
    uint32_t newest = 0;
    for (const jansson_t* entry : JsonElements(list)) {
        const std::string_view name = jansson_readString(entry, "name");
        uint32_t version = 0;
        if (!JSON_getBool(entry, "dir", true) && name.ends_with(".ofw"))
            std::from_chars(name.data(), name.data() + name.size(), version);
        newest = std::max(newest, version);
    }
    return newest;
}

void OnList(Client& client, const jansson_t* list)
{
    const uint32_t newest = NewestVersion(list);
    if (newest == 0) {
        wrintf("Failed to fetch latest firmware! Didnt find an update greater than zero.\r\n");
        client.state = State::Idle;
        return;
    }
    client.targetVersion = newest;
    wrintf("Latest Firmware: %u\r\n", newest);

    // A lower version is installed too: that is how a release is withdrawn.
    const ZorvexBootloader_HWInfo& board = *client.board;
    const bool wanted = board.mode == ZorvexBootloader_HWInfo::Mode::Bootloader ||
                        (board.fwTarget == kFirmwareTargetNewest && board.fwVersion != newest);
    client.state = wanted ? State::Parse : State::Idle;
}

} // namespace

std::string ZorvexBootloaderClient_GetOWFPath(const Client& client)
{
    const ZorvexBootloader_HWInfo& board = *client.board;
    return Format("%s/%s_v%u_%s_%s_%u.ofw", client.folder.c_str(), board.modelName.data(), board.modelID,
                  board.hwBeta ? "beta" : "stable", board.fwRelease.data(), client.targetVersion);
}

void ZorvexBootloaderClient_GetLatest(Client& client)
{
    client.state = State::Idle;
    if (client.board->fwTarget == kFirmwareTargetNoUpdates)
        return wrintf("Firmware update disabled.\r\n");
    if (client.board->modelName.front() == '\0')
        return wrintf("Cannot update firmware! No model name set!\r\n");

    const std::string url = URLOf(client, "?json=true");
    wrintf("Downloading firmware list from: %s\r\n", url.c_str());
    const int result = SimpleHTTPClient_GET(
        {url, Bind<ZorvexBootloaderClient_GetLatest_Callback>(client), kRequestTimeoutMs}, &client.listRequest);
    if (result != 0)
        wrintf("ZorvexBootloaderClient_GetLatest: SimpleHTTPClient_GET failed: %i\r\n", result);
    client.state = result == 0 ? State::GettingLatest : State::Error;
}

void ZorvexBootloaderClient_DownloadFirmware(Client& client)
{
    if (client.targetVersion == 0) {
        wrintf("Cannot update firmware! Unknown target version!\r\n");
        return ZorvexBootloaderClient_Fail(client, Client::Error::NoTargetVersion);
    }

    // On a slow line a download outlasts the state and the pause behind it. Begun anew each time, it would never end.
    client.state = State::DownloadingFirmware;
    const std::string path = ZorvexBootloaderClient_GetOWFPath(client);
    if (client.download && client.downloadPath == path)
        return;

    const std::string url = URLOf(client, Format("%u.ofw", client.targetVersion));
    const int result = SimpleHTTPClient_DOWNLOAD(
        {url, Bind<ZorvexBootloaderClient_DownloadFirmware_Callback>(client), kRequestTimeoutMs, path},
        &client.download);
    if (result != 0) {
        wrintf("ZorvexBootloaderClient_DownloadFirmware: SimpleHTTPClient_GET failed: %i\r\n", result);
        client.state = State::Error;
        return;
    }
    client.downloadPath = path;
    std::ignore = File_Remove(path);
}

void ZorvexBootloaderClient_GetLatest_Callback(Client& client, SimpleHTTPClientEvent event, SimpleHTTPClient& request)
{
    if (!TakesAnswers(client))
        return;
    client.state = State::Error;
    if (event != SimpleHTTPClient_Event_Done)
        return wrintf("Updater_GetLatest_Callback: SimpleHTTPClient_Event_Error\r\n");

    const Json answer = jansson_parse(SimpleHTTPClient_GetBody(request));
    if (!answer)
        return wrintf("ZorvexBootloaderClient_GetLatest_Callback: Failed to parse JSON response.\r\n");
    JSON_Printf(answer);

    if (const jansson_t* list = jansson_object_get(answer, "list"))
        OnList(client, list);
    else
        ZorvexBootloaderClient_Fail(client, Client::Error::NoList);
}

void ZorvexBootloaderClient_DownloadFirmware_Callback(Client& client, SimpleHTTPClientEvent event,
                                                      SimpleHTTPClient& /*request*/)
{
    // The target may have moved on since the download began.
    if (!TakesAnswers(client) || client.downloadPath != ZorvexBootloaderClient_GetOWFPath(client))
        return;
    if (event != SimpleHTTPClient_Event_Done) {
        wrintf("ZorvexBootloaderClient_DownloadFirmware_Callback: SimpleHTTPClient_Event_Error\r\n");
        client.state = State::Error;
        return;
    }
    wrintf("\r\nFirmware downloaded!\r\n");
    client.justDownloaded = true;
    client.state = State::Parse;
}
