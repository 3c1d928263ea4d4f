#include "Libs/File.h"

#include "Libs/Hex.h"
#include "Libs/MD5.h"

namespace {

constexpr size_t kHashBlockBytes = 8192;

int HashFromStart(File& file, std::span<uint8_t, kMD5Size> digest)
{
    if (File_SetPosition(file, 0) != 0)
        return -3;

    MD5Context context;
    std::array<uint8_t, kHashBlockBytes> block;
    while (const int count = File_Read(file, block)) {
        if (count < 0)
            return -5;
        MD5_Update(context, Bytes(block).first(count));
    }
    MD5_Final(digest, context);
    return 0;
}

} // namespace

int File_Hash(File* file, std::string_view path, std::span<uint8_t, kMD5Size> digest)
{
    if (file && *file) {
        const int64_t position = ftello(file->get());
        const int result = HashFromStart(*file, digest);
        return File_SetPosition(*file, position) != 0 && result == 0 ? -3 : result;
    }
    if (path.empty())
        return -1;
    File opened = File_TryOpen(path, "rb");
    return opened ? HashFromStart(opened, digest) : -2;
}

int File_Validate(File& file, Bytes expected, std::string_view expectedHex)
{
    MD5Digest digest{};
    if (File_Hash(&file, {}, digest) != 0)
        return -1;

    MD5Digest parsed{};
    if (expected.empty() && hex_parse(expectedHex, parsed) == kMD5Size)
        expected = parsed;
    return std::ranges::equal(digest, expected) ? 0 : 1;
}
