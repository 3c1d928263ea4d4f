/*
 * Hashes whole files and gives the digest as text, as a match against an expected value, or as an
 * order between two files; a failed read travels from `DigestOf` as an empty optional, and each
 * caller maps it to its own result.
 */
#include "Libs/File.h"
#include "Libs/Hex.h"
#include "Libs/MD5.h"

#include <cstring>
#include <optional>

namespace {

std::optional<MD5Digest> DigestOf(std::string_view path)
{
    MD5Digest digest;
    if (File_Hash(nullptr, path, digest) != 0)
        return std::nullopt;
    return digest;
}

} // namespace

const char* MD5_HashFileToString(std::string_view path)
{
    const auto digest = DigestOf(path);
    return digest ? hex_toString(*digest) : nullptr;
}

MD5Validation MD5_ValidateFile(std::string_view path, std::span<const uint8_t, kMD5Size> expected)
{
    const auto digest = DigestOf(path);
    if (!digest)
        return MD5Validation::Unreadable;
    return std::ranges::equal(*digest, expected) ? MD5Validation::Valid : MD5Validation::Differs;
}

int MD5_CompareFiles(std::string_view pathA, std::string_view pathB)
{
    const auto a = DigestOf(pathA);
    const auto b = DigestOf(pathB);
    // Two unreadable files also give -1, even when both paths are the same.
    return a && b ? std::memcmp(a->data(), b->data(), kMD5Size) : -1;
}
