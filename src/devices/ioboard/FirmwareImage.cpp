#include "devices/ioboard/FirmwareImage.h"

#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"

namespace {

/// The texts lie in the image.
struct Header {
    uint32_t compileTime = 0;
    const char* release = "";
    const char* modelName = "";
    const char* swName = "";
    uint8_t modelID = 0;
    uint32_t fwVersion = 0;
    const char* build = "";
    uint32_t lineCount = 0;
};

/// The board answers a line with its length and the length byte's own, in one byte.
constexpr uint32_t kMaxLineSize = 254;

/// Where the hashed bytes begin: behind the digest and their count.
constexpr uint64_t kHashedStart = kMD5Size + sizeof(uint32_t);

/// Gives the count of hashed bytes; nothing when they are not intact.
std::optional<uint32_t> CheckDigest(Buffer& image)
{
    wrintf("Buffer_ResetRead()\r\n");
    Buffer_ResetRead(image);
    const Bytes digest = Buffer_Take(image, kMD5Size).value_or(Bytes{});
    hex_printf2("md5Hash", digest);

    uint32_t hashedSize = 0;
    const int result = Buffer_ReadUInt32(image, hashedSize);
    wrintf("Buffer_ReadUInt32: %i\r\n", result);
    wrintf("Hashed file size: %u\r\n", hashedSize);
    wrintf("Buffer_GetReadPtr: %i\r\n", static_cast<int>(Buffer_GetReadAddress(image)));

    const bool intact = result == 0 && hashedSize <= image.m_BytesLeft &&
                        std::ranges::equal(MD5_Hash(image.Unread().first(hashedSize)), digest);
    if (!intact)
        wrintf("ZorvexBootloaderClient: Hash error!\r\n");
    return intact ? std::optional(hashedSize) : std::nullopt;
}

bool ReadField(Buffer& image, const char*& out)
{
    std::string_view text;
    if (Buffer_ReadString(image, text) != 0)
        return false;
    out = text.data();
    return true;
}

bool ReadField(Buffer& image, std::integral auto& number)
{
    return Buffer_Read(image, number) == 0 && number != 0;
}

bool ReadHeader(Buffer& image, Header& header)
{
    const auto readAll = [&](auto&... fields) {
        bool all = true;
        ((all &= ReadField(image, fields)), ...);
        return all;
    };
    const bool complete = readAll(header.compileTime, header.release, header.modelName, header.swName, header.modelID,
                                  header.fwVersion, header.build, header.lineCount);
    wrintf("compileTime: %u, release: %s, modelName: %s, swName: %s, modelID: %u, fwVersion: %u, build: %s, "
           "FirmwareLineCount: %u, \r\n",
           header.compileTime, header.release, header.modelName, header.swName, header.modelID, header.fwVersion,
           header.build, header.lineCount);
    if (!complete)
        wrintf("Failed to read data from update file!\r\n");
    return complete;
}

bool Suits(const Header& header, const ZorvexBootloader_HWInfo& board)
{
    const bool release = std::string_view(header.release) == board.fwRelease.data();
    const bool modelName = std::string_view(header.modelName) == board.modelName.data();
    const bool modelID = header.modelID == board.modelID;
    const bool build = board.hwBeta || std::string_view(header.build) == "production";
    if (!release)
        wrintf("Release mismatch! %s != %s\r\n", header.release, board.fwRelease.data());
    if (!modelName)
        wrintf("Model name mismatch! %s != %s\r\n", header.modelName, board.modelName.data());
    if (!modelID)
        wrintf("Model ID mismatch! %u != %u\r\n", header.modelID, board.modelID);
    if (!build)
        wrintf("Build mismatch! %s != production\r\n", header.build);
    return release && modelName && modelID && build;
}

/// `lines` runs from behind the header to the end of the hashed bytes. It must hold `lineCount` whole lines that the
/// board can answer, and then exactly the trailer.
bool CheckLines(Bytes lines, uint32_t lineCount)
{
    ByteReader reader(lines);
    for (uint32_t line = 1; line <= lineCount; ++line) {
        const auto length = reader.Read<uint8_t>();
        reader.Take(length);
        if (!reader.Ok()) {
            wrintf("Line %u of %u is cut short!\r\n", line, lineCount);
            return false;
        }
        if (length > kMaxLineSize) {
            wrintf("Line %u of %u is too long! %u > %u\r\n", line, lineCount, length, kMaxLineSize);
            return false;
        }
    }
    const size_t rest = reader.Rest().size();
    if (rest != kFirmwareTrailerSize) {
        wrintf("Trailer mismatch! %u bytes follow the lines, not %u\r\n", static_cast<unsigned>(rest),
               static_cast<unsigned>(kFirmwareTrailerSize));
        return false;
    }
    return true;
}

} // namespace

std::optional<uint32_t> FirmwareImage_Check(Buffer& image, const ZorvexBootloader_HWInfo& board)
{
    Header header;
    const std::optional<uint32_t> hashedSize = CheckDigest(image);
    const bool suits = ReadHeader(image, header) && Suits(header, board);
    if (!hashedSize || !suits)
        return std::nullopt;

    // The digest has shown that the hashed bytes lie within the data; the header may have run past them.
    const uint32_t linesStart = Buffer_GetReadAddress(image);
    const uint64_t hashedEnd = kHashedStart + *hashedSize;
    const Bytes hashedData = image.Data().first(static_cast<size_t>(hashedEnd));
    const Bytes lines = linesStart <= hashedEnd ? hashedData.subspan(linesStart) : Bytes{};
    // What follows the hashed bytes is no part of the firmware, and the board must never get it.
    if (!CheckLines(lines, header.lineCount) || Buffer_Shorten(image, hashedEnd) != 0)
        return std::nullopt;
    return header.lineCount;
}
