#pragma once

#include "Libs/Bytes.h"

// Base64 of RFC 4648: the standard alphabet, padded with "=".

/// The length of the text for `size` bytes, without its terminator.
constexpr size_t base64_length(size_t size)
{
    return (size + 2) / 3 * 4;
}

/// Writes the text and a terminator, for which the caller has made room. Returns the length of the text.
int base64_encode_w(Bytes bytes, std::span<char> out);

/// As `base64_encode_w`; -1, writing nothing, when `out` is too small.
[[nodiscard]] int base64_encode_s(Bytes bytes, std::span<char> out);

/// Decodes up to the first character outside the alphabet, such as "=". The caller has made room for three bytes per
/// four characters; `out` may be the text's own memory. Returns the number of bytes.
int base64_decode_w(std::string_view text, MutableBytes out);

/// As `base64_decode_w`; -1, writing nothing, when `out` is too small.
[[nodiscard]] int base64_decode_s(std::string_view text, MutableBytes out);

/// True for letters, digits, "+" and "/".
bool base64_is_base64(char character);

/// The character's index in the alphabet; 0 when it has none.
uint8_t base64_findChar(char character);
