#pragma once

#include "Libs/DigestBlocks.h"

inline constexpr size_t kMD5Size = 16;
inline constexpr size_t kMD5TextLength = 2 * kMD5Size;

using MD5Digest = std::array<uint8_t, kMD5Size>;

/// An MD5 (RFC 1321) under way. A new record is ready for `MD5_Update`.
struct MD5Context {
    std::array<uint32_t, 4> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    DigestBlocks blocks;
};

/// Holds the result of `MD5_HashToString` until its next call.
inline std::array<char, kMD5TextLength + 1> g_MD5_String{};

void MD5_Init(MD5Context& context);
void MD5_Update(MD5Context& context, Bytes bytes);

/// Writes the digest and wipes the context, which needs `MD5_Init` before it serves again.
void MD5_Final(std::span<uint8_t, kMD5Size> out, MD5Context& context);

MD5Digest MD5_Hash(Bytes bytes);

/// The digest as 32 lower-case hex digits, in `g_MD5_String`.
const char* MD5_HashToString(Bytes bytes);

/// The same text in `out`, which is cleared first. Null when it does not fit.
const char* MD5_HashToStringBuffer(Bytes bytes, std::span<char> out);

/// The file's digest as 32 lower-case hex digits, in `g_StringBuffer`. Null when the file cannot be read.
[[nodiscard]] const char* MD5_HashFileToString(std::string_view path);

/// Not a number, so that `Unreadable` cannot pass for "true".
enum class MD5Validation : uint8_t { Differs = 0, Valid = 1, Unreadable = 255 };

[[nodiscard]] MD5Validation MD5_ValidateFile(std::string_view path, std::span<const uint8_t, kMD5Size> expected);

/// 0 when the digests are equal, else negative or positive by their order. A file that cannot be read equals none.
[[nodiscard]] int MD5_CompareFiles(std::string_view pathA, std::string_view pathB);
