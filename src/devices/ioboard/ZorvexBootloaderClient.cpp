#include "devices/ioboard/ZorvexBootloaderClient.h"

#include "Libs/Folder.h"
#include "Libs/Log.h"
#include "devices/ioboard/FirmwareImage.h"

namespace {

using Client = ZorvexBootloaderClient;
using Error = Client::Error;
using State = Client::State;

constexpr uint64_t kStateTimeoutMs = 15'000;
constexpr uint64_t kResendMs = 500;
constexpr uint32_t kMaxAttempts = 4;
constexpr size_t kInitialImageSize = 1024;

// The steps

void NoteState(Client& client, MonotonicMs now)
{
    const bool changed = std::exchange(client.previousState, client.state) != client.state;
    if (changed || client.deadline == 0)
        client.deadline = now + kStateTimeoutMs;
    if (changed && client.state != State::Program && client.state != State::Programing)
        wrintf("ZorvexBootloaderClient_State_%s\r\n", ZorvexBootloaderClient_State_Str[ToUnderlying(client.state)]);
}

/// Every step that makes a path or a URL goes through here: a heartbeat may change the names at any time.
void WithPlainNames(Client& client, void (*step)(Client&))
{
    if (ZorvexBootloader_HWInfo_HasPlainNames(*client.board))
        return step(client);
    wrintf("Cannot update firmware! Invalid model name or release!\r\n");
    client.state = State::Idle;
}

void Start(Client& client)
{
    client.listRequest.Cancel(); // One from an earlier start would overrule the target.
    const bool pinned = client.board->fwTarget > kFirmwareTargetNoUpdates;
    if (pinned)
        client.targetVersion = client.board->fwTarget;
    client.state = pinned ? State::Parse : State::GetLatest;
}

void Parse(Client& client)
{
    const State onFailure = std::exchange(client.justDownloaded, false) ? State::Error : State::DownloadFirmware;
    const std::string path = ZorvexBootloaderClient_GetOWFPath(client);

    Buffer_Reset(client.image);
    const int result = Buffer_ReadFromFile(client.image, path);
    wrintf("Buffer_ReadFromFile: %i\r\n", result);
    if (result != 0) {
        wrintf("ZorvexBootloaderClient_State_Parse: Buffer_ReadFromFile = %i\r\n", result);
        client.state = onFailure;
    } else if (const std::optional<uint32_t> lineCount = FirmwareImage_Check(client.image, *client.board)) {
        client.totalLines = *lineCount;
        client.state = client.attempts >= kMaxAttempts ? State::Halt : State::Erase; // Before the flash is wiped.
    } else {
        wrintf("Removing file and downloading it again.\r\n");
        std::ignore = File_Remove(path);
        client.state = onFailure;
    }
}

void InitProgram(Client& client)
{
    client.linesProgrammed = 0;
    client.progress = 0;
    client.state = State::Program;
}

void ReportError(Client& client)
{
    wrintf("ZorvexBootloaderClient_State_Error: %i\r\n", ToUnderlying(client.error));
    client.state = State::ErrorWait;
}

void OnDeadline(Client& client)
{
    if (client.state == State::Restarting || client.state == State::ErrorWait) {
        client.state = State::Idle;
        return;
    }
    wrintf("ZorvexBootloaderClient TIMEOUT!\r\n");
    ZorvexBootloaderClient_Fail(client, Error::Timeout);
}

// Messages to the board. Each function returns whether `out` holds one.

bool Send(Client& client, ComMessage& out, std::string_view method, State awaiting)
{
    out.type = ComMessage_Type::Message;
    out.service = true;
    out.destination = client.destination;
    out.channelA = ComValue::String(Client::kChannelA);
    out.channelB = ComValue::String(Client::kChannelB);
    out.method = ComValue::String(method);
    client.state = awaiting;
    return true;
}

/// An attempt begins with its first erase, which wears the flash whatever follows. A resend belongs to the same
/// attempt, so that one lost answer does not use one up.
bool SendErase(Client& client, ComMessage& out)
{
    if (client.state == State::Erase) {
        ++client.attempts;
        client.programmedVersion = client.targetVersion;
    }
    return Send(client, out, "Erase", State::Erasing);
}

bool SendLine(Client& client, ComMessage& out)
{
    if (client.state == State::Programing)
        wrintf("RETRY\r\n");
    if (client.image.m_BytesLeft <= kFirmwareTrailerSize) {
        wrintf("DONE PROGRAMING\r\n");
        client.state = State::Verify;
        return false;
    }

    ByteReader image(client.image.Unread());
    const auto length = image.Read<uint8_t>();
    const Error lacking = image.Ok() ? Error::ShortLine : Error::NoLineLength;
    const Bytes line = image.Take(length);
    if (!image.Ok()) {
        ZorvexBootloaderClient_Fail(client, lacking);
        return false;
    }

    client.progress = static_cast<float>(client.linesProgrammed) / static_cast<float>(client.totalLines) * 100;
    return Buffer_AddFloat(out.body, client.progress) == 0 && Buffer_AddUInt8(out.body, length) == 0 &&
           Buffer_AddBuffer(out.body, line) == 0 && Send(client, out, "Program", State::Programing);
}

bool SendVerify(Client& client, ComMessage& out)
{
    ByteReader trailer(client.image.Unread());
    const auto startAddress = trailer.Read<uint32_t>();
    const auto length = trailer.Read<uint32_t>();
    const auto crc = trailer.Read<uint16_t>();
    if (!trailer.Ok()) { // The image check leaves the whole trailer behind the last line.
        ZorvexBootloaderClient_Fail(client, Error::ShortLine);
        return false;
    }
    wrintf("startAddress: %u, length: %u, crc: %u\r\n", startAddress, length, crc);
    return Buffer_AddUInt32(out.body, startAddress) == 0 && Buffer_AddUInt32(out.body, length) == 0 &&
           Buffer_AddUInt16(out.body, crc) == 0 && Send(client, out, "Verify", State::Veryfing);
}

bool SendForState(Client& client, ComMessage& out, bool resendDue)
{
    const auto isDue = [&](State first, State awaiting) {
        return client.state == first || (client.state == awaiting && resendDue);
    };
    if (isDue(State::Erase, State::Erasing))
        return SendErase(client, out);
    if (isDue(State::Program, State::Programing))
        return SendLine(client, out);
    if (isDue(State::Verify, State::Veryfing))
        return SendVerify(client, out);
    if (isDue(State::Restart, State::Restarting))
        return Send(client, out, "Reboot", State::Restarting);
    return false;
}

// Messages from the board

void OnHeartbeat(Client& client, Buffer& body)
{
    ZorvexBootloader_HWInfo& board = *client.board;
    if (ZorvexBootloader_HWInfo_Read(board, body) != 0)
        return;
    ZorvexBootloader_HWInfo_Print(board);

    // Only a board that runs what it was given has had a sound attempt: one that verifies and then does not start, or
    // starts its old firmware, has its flash erased again by every attempt.
    if (board.mode == ZorvexBootloader_HWInfo::Mode::Firmware && board.fwVersion == client.programmedVersion)
        client.attempts = 0;

    // A board that waits in its bootloader has no firmware, whatever its version says.
    if (board.mode != ZorvexBootloader_HWInfo::Mode::Bootloader) {
        const bool onTarget = board.fwTarget != kFirmwareTargetNewest && board.fwTarget == board.fwVersion;
        if (board.fwTarget == kFirmwareTargetNoUpdates || onTarget)
            return;
        wrintf("fwVersion: %u, fwTarget: %u, fwRelease: %s\r\n", board.fwVersion, board.fwTarget,
               board.fwRelease.data());
    }
    if (client.state == State::Idle)
        client.state = State::Starting;
}

void OnProgrammed(Client& client, Buffer& body, MonotonicMs now)
{
    uint8_t taken = 0; // The line's length byte counts too.
    if (Buffer_ReadUInt8(body, taken) != 0)
        return ZorvexBootloaderClient_Fail(client, Error::NoByteCount);

    // A line that was sent again may be answered twice, and the second answer then arrives while the next line is
    // pending. Taking it would move the read position by the wrong count, into the middle of a line.
    const Bytes unread = client.image.Unread();
    const uint32_t pending = unread.empty() ? 0 : 1U + unread.front();
    if (taken != pending || pending == 0) {
        wrintf("ZorvexBootloaderClient: Ignoring Programmed %u, the pending line takes %u\r\n", taken, pending);
        return;
    }
    std::ignore = Buffer_ForwardRead(client.image, taken);
    ++client.linesProgrammed;
    printf("\rUpdating firmware %2.2f%%...", client.progress);
    client.deadline = now + kStateTimeoutMs;
    client.state = State::Program;
}

void OnVerified(Client& client)
{
    wrintf("Firmware verified\r\n");
    client.state = State::Restart;
}

} // namespace

int ZorvexBootloaderClient_Initialize(std::string_view folder, std::string_view baseURL, const ComValue& destination,
                                      ZorvexBootloader_HWInfo& board, Owned<Client>& out)
{
    Owned<Client> client = MakeOwned<Client>();
    if (!client || Buffer_Allocate(client->image, kInitialImageSize, true) != 0)
        return -1;
    if (Folder_Create(folder) < 0)
        return -2;
    client->folder = folder;
    client->baseURL = baseURL;
    client->destination = destination;
    client->board = &board;
    out = std::move(client);
    return 0;
}

void ZorvexBootloaderClient_Dispose(Owned<Client>& client)
{
    if (client)
        wrintf("ZorvexBootloaderClient_Dispose\r\n");
    client.reset();
}

void ZorvexBootloaderClient_Work(Client& client, MonotonicMs now)
{
    NoteState(client, now);
    switch (client.state) {
    case State::Idle:
    case State::Halt:
        return;
    case State::Starting:
        return Start(client);
    case State::GetLatest:
        return WithPlainNames(client, ZorvexBootloaderClient_GetLatest);
    case State::DownloadFirmware:
        return WithPlainNames(client, ZorvexBootloaderClient_DownloadFirmware);
    case State::Parse:
        return WithPlainNames(client, Parse);
    case State::InitProgram:
        return InitProgram(client);
    case State::Error:
        return ReportError(client);
    default:
        if (now >= client.deadline)
            OnDeadline(client);
    }
}

int ZorvexBootloaderClient_NextMessage(Client& client, ComMessage& out, MonotonicMs now)
{
    if (!SendForState(client, out, now >= client.nextResend))
        return 0;
    client.nextResend = now + kResendMs;
    return 1;
}

int ZorvexBootloaderClient_MessageReceived(Client& client, ComMessage& message, MonotonicMs now)
{
    const std::string_view method = message.method.Text();
    if (method == "Heartbeat" || method == "HeartBeat")
        OnHeartbeat(client, message.body);
    else if (method == "Erased" && client.state == State::Erasing)
        client.state = State::InitProgram;
    else if (method == "Programmed" && client.state == State::Programing)
        OnProgrammed(client, message.body, now);
    else if (method == "Verified" && client.state == State::Veryfing)
        OnVerified(client);
    return 0;
}
