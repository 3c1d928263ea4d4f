#pragma once

#include "Libs/Bytes.h"

#include <cstdarg>

/// Compares at most `count` characters; the end of a view reads as a terminator. Returns 0 when they are equal, else
/// the position of the first difference, counted from 1. Texts that end together before `count` give the characters
/// that were missing, so pass the exact length.
int String_Compare(std::string_view a, std::string_view b, size_t count);

/// Both convert in place up to a NUL, and return the start of `text`. They know ASCII and the letters Å, Ä and Ö of
/// code page 437.
char* String_ToLowerCase(std::span<char> text);
char* String_ToUpperCase(std::span<char> text);

bool String_EndsWith(std::string_view text, std::string_view suffix);
bool String_Contains(std::string_view text, std::string_view part);

/// The index of the first match that starts within the first `count` characters, or -1.
int String_Find(std::string_view text, std::string_view pattern, size_t count = std::string_view::npos);

/// The index of the last match that starts at or before `position`, or -1.
int String_FindLast(std::string_view text, std::string_view pattern, size_t position = std::string_view::npos);

/// Replaces every occurrence. Returns their number.
int String_ReplaceChar(std::span<char> text, char from, char to);

/// What follows the last "/", not counting one at the very end. A path of one character is given back as it is.
std::string_view String_Basename(std::string_view path);

/// What precedes the last "/"; "." without one; "/" when the path ends in one.
std::string_view String_Dirname(std::string_view path);

/// Writes the dotted address, the last byte first. Returns as `snprintf`.
int String_DecimalIPToString(std::span<const uint8_t, 4> address, std::span<char> out);

/// The value of the last eight hex digits of `text`. Other characters are skipped.
uint32_t String_HexStringToInt(std::string_view text);

/// Turns each pair of hex digits into a zero followed by the pair's value.
void String_HexStringToHexArray(std::span<char> text);

/// Copies as much of `text` as fits, without a terminator.
void String_CopyHexString(std::span<char> out, std::string_view text);

/// True for printable ASCII other than the double quote, backslash, caret and backquote, and for the bytes of the
/// UTF-8 characters °, Å, Ä, Ö, å, ä and ö.
bool String_IsJSONSafe(char byte);

/// Keeps only what passes `String_IsJSONSafe`. Returns the new length + 1.
size_t String_ToJSONSafe(char* text);

/// As `snprintf` and `vsnprintf`.
[[gnu::format(printf, 2, 3)]] int String_snprintf(std::span<char> out, const char* format, ...);
[[gnu::format(printf, 2, 0)]] int String_vsnprintf(std::span<char> out, const char* format, va_list arguments);
