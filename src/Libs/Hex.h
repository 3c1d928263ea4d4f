#pragma once

#include "Libs/Bytes.h"
#include "Libs/StringBuffer.h"

/// Writes two lower-case digits per byte and a terminator. Returns the text; null, writing nothing, when it does not
/// fit.
const char* hex_toString(Bytes bytes, std::span<char> out = g_StringBuffer);

/// How far `hex_scan` came.
struct HexScan {
    size_t bytes = 0;    ///< Written to the output.
    size_t consumed = 0; ///< Characters read, separators included.
    bool malformed = false;
};

/// Reads pairs of hex digits in either case, skipping any of `separators` between them. Stops when `out` is full, when
/// fewer than two characters are left before the end or a NUL, or at a malformed pair.
[[nodiscard]] HexScan hex_scan(std::string_view text, MutableBytes out, std::string_view separators);

/// `hex_scan` that skips ":". Returns the bytes read; -1 at a malformed pair, with the bytes before it written.
[[nodiscard]] int hex_parse(std::string_view text, MutableBytes out);

/// As `hex_parse`, and skips "-" too.
[[nodiscard]] int hex_parse_ex(std::string_view text, MutableBytes out);

/// As `hex_parse`, and stores the characters read in `consumed` when given.
[[nodiscard]] int hex_parse_string(std::string_view text, MutableBytes out, size_t* consumed = nullptr);

// Dumps to the console. A long one is cut and ends in "...".

/// "01:02:03", without a line end.
void hex_printf(Bytes bytes);

/// The line "label(3): 01:02:03".
void hex_printf2(const char* label, Bytes bytes);

/// "010203", without a line end.
void hex_printf_ex(Bytes bytes);
