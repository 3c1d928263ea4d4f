// The IO board's firmware: the heartbeat in which the board says what it is, and an ".ofw" image as the updater
// checks it before it programs the board.

#include "FuzzSupport.h"
#include "Libs/MD5.h"
#include "devices/ioboard/FirmwareImage.h"
#include "support/Support.h"

namespace {

std::string Text(std::string_view text)
{
    return ToHex(AsBytes(text)) + "00";
}

/// The image's head: the MD5 of the rest and its length.
std::vector<uint8_t> Sealed(Bytes hashed)
{
    const MD5Digest md5 = MD5_Hash(hashed);
    const auto size = ToBigEndian(static_cast<uint32_t>(hashed.size()));
    std::vector<uint8_t> image(md5.begin(), md5.end());
    image.insert(image.end(), size.begin(), size.end());
    image.insert(image.end(), hashed.begin(), hashed.end());
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        const std::vector<uint8_t> beat = FromHex("01 02 03" + Text("IO") + "01 00 00000006 00000007" + Text("stable"));
        const std::vector<uint8_t> hashed =
            FromHex("5f000000" + Text("stable") + Text("IO") + Text("sw") + "03 00000007" + Text("production") +
                    "00000002 02 aabb 03 ccddee 00008000 00000005 1234");
        const std::vector<uint8_t> image = Sealed(hashed);
        return std::vector<std::string>{FuzzParts_Join({{false, beat}, {true, hashed}}),
                                        FuzzParts_Join({{false, beat}, {false, image}})};
    });
    return 0;
}

/// The first part is the heartbeat's body, the second the image file. With its flag, the image gets its MD5 and
/// length put in front, so that the fuzzer need not find them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzParts parts({data, size});
    const std::optional<FuzzParts::Part> beat = parts.Next();
    const std::optional<FuzzParts::Part> file = parts.Next();
    if (!beat || !file)
        return 0;
    FuzzWorld world;

    ZorvexBootloader_HWInfo board;
    Buffer heartbeat;
    if (Buffer_Allocate(heartbeat, beat->bytes.size() + 1, true) != 0 ||
        Buffer_AddBuffer(heartbeat, beat->bytes) != 0 || ZorvexBootloader_HWInfo_Read(board, heartbeat) != 0)
        return 0;

    const std::vector<uint8_t> content =
        file->flag ? Sealed(file->bytes) : std::vector<uint8_t>(file->bytes.begin(), file->bytes.end());
    WriteFile("image.ofw", AsText(content));
    Buffer image;
    if (Buffer_Allocate(image, 1024, true) != 0 || Buffer_ReadFromFile(image, "image.ofw") != 0)
        return 0;
    (void)FirmwareImage_Check(image, board);
    return 0;
}
