/*
 * Searches, converts and formats text in memory that the caller owns. The functions that take a
 * view or span go by its size and need no terminator, though the case conversions stop at a NUL;
 * `String_ToJSONSafe` does need one. The case conversions share `Translate`, and the formatted
 * output ends in `String_vsnprintf`. Basename and dirname may return a part of the path they were
 * given, so the result lasts no longer than that path.
 */
#include "Libs/StringFunctions.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kNotFound = std::string_view::npos;

// Each alphabet ends in Ä, Å and Ö as code page 437 has them.
constexpr std::string_view kUpperCase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8E\x8F\x99";
// Letters pair up by position: `Translate` takes the index found in one alphabet and reads the
// other there. Both must keep the same length and order.
constexpr std::string_view kLowerCase = "abcdefghijklmnopqrstuvwxyz\x84\x86\x94";

char* Translate(std::span<char> text, std::string_view from, std::string_view to)
{
    for (char& character : text) {
        if (character == '\0')
            break;
        if (const size_t letter = from.find(character); letter != kNotFound)
            character = to[letter];
    }
    return text.data();
}

char CharacterAt(std::string_view text, size_t index)
{
    return index < text.size() ? text[index] : '\0';
}

} // namespace

int String_Compare(std::string_view a, std::string_view b, size_t count)
{
    // "abc" and "abd" with a count of 3 give 3. "ab" against itself with a count of 5 meets both
    // ends at index 2 and gives 5 - 2 = 3. The sign tells nothing about sorting order.
    for (size_t i = 0; i < count; ++i) {
        if (CharacterAt(a, i) != CharacterAt(b, i))
            return static_cast<int>(i + 1);
        if (CharacterAt(a, i) == '\0')
            return static_cast<int>(count - i);
    }
    return 0;
}

char* String_ToLowerCase(std::span<char> text)
{
    return Translate(text, kUpperCase, kLowerCase);
}

char* String_ToUpperCase(std::span<char> text)
{
    return Translate(text, kLowerCase, kUpperCase);
}

bool String_EndsWith(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix);
}

bool String_Contains(std::string_view text, std::string_view part)
{
    // An empty `part` is found in every text.
    return text.find(part) != kNotFound;
}

int String_Find(std::string_view text, std::string_view pattern, size_t count)
{
    const size_t at = text.find(pattern);
    // `kNotFound` is the largest `size_t` and so never below `count`: one test covers both a
    // missing match and one that starts too late.
    return at < count ? static_cast<int>(at) : -1;
}

int String_FindLast(std::string_view text, std::string_view pattern, size_t position)
{
    const size_t at = text.rfind(pattern, position);
    return at != kNotFound ? static_cast<int>(at) : -1;
}

int String_ReplaceChar(std::span<char> text, char from, char to)
{
    // Counted first, since the replacement removes what is counted. Unlike the case conversions
    // this covers the whole span, beyond a NUL too.
    const auto count = std::ranges::count(text, from);
    std::ranges::replace(text, from, to);
    return static_cast<int>(count);
}

std::string_view String_Basename(std::string_view path)
{
    if (path.size() <= 1)
        return path;
    // Only one slash is dropped: "a/b/" gives "b". The size test above keeps "/" from becoming
    // empty.
    if (path.ends_with('/'))
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == kNotFound ? path : path.substr(slash + 1);
}

std::string_view String_Dirname(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == kNotFound)
        return ".";
    return path.ends_with('/') ? path.substr(slash) : path.substr(0, slash);
}

int String_DecimalIPToString(std::span<const uint8_t, 4> address, std::span<char> out)
{
    return String_snprintf(out, "%d.%d.%d.%d", address[3], address[2], address[1], address[0]);
}

uint32_t String_HexStringToInt(std::string_view text)
{
    constexpr std::string_view kHexDigits = "0123456789abcdef";

    uint32_t value = 0;
    // Each digit moves the earlier ones up by four bits, so those before the last eight fall out
    // at the top. "0x1F" gives 31: the "x" is skipped and the leading 0 adds nothing.
    for (const uint8_t character : AsBytes(text)) {
        if (const size_t digit = kHexDigits.find(static_cast<char>(tolower(character))); digit != kNotFound)
            value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

void String_HexStringToHexArray(std::span<char> text)
{
    for (; text.size() >= 2; text = text.subspan(2)) {
        // The pair is read whole before either character is overwritten. "1F2" becomes 0, 31 and
        // an untouched "2", as an odd last character has no partner.
        text[1] = static_cast<char>(String_HexStringToInt({text.data(), 2}));
        text[0] = '\0';
    }
}

void String_CopyHexString(std::span<char> out, std::string_view text)
{
    text.copy(out.data(), out.size());
}

bool String_IsJSONSafe(char byte)
{
    constexpr std::string_view kWhitelist =
        " !$#%&'()*+'-,./°0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ[]_abcdefghijklmnopqrstuvwxyzåäö{|}~";
    // The view leaves out the literal's terminator, so a NUL is refused.
    return kWhitelist.find(byte) != kNotFound;
}

size_t String_ToJSONSafe(char* text)
{
    // Kept bytes move forward in the same buffer, so the terminator has room. An empty text
    // returns 1.
    char* end = std::remove_if(text, text + strlen(text), [](char byte) { return !String_IsJSONSafe(byte); });
    *end = '\0';
    return end - text + 1;
}

int String_snprintf(std::span<char> out, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = String_vsnprintf(out, format, arguments);
    va_end(arguments);
    return length;
}

int String_vsnprintf(std::span<char> out, const char* format, va_list arguments)
{
    // A result of `out.size()` or more means that the text was cut.
    return vsnprintf(out.data(), out.size(), format, arguments);
}
