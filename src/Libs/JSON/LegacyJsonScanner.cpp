#include "Libs/JSON/LegacyJsonScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

/// Only lines are counted.
constexpr int kColumn = 0;

/// Far beyond any double, and small enough for an `int`.
constexpr uint64_t kMaxExponent = 1'000'000;

/// The leading digits of a run, as many as fit into 64 bits.
struct Digits {
    uint64_t value = 0;
    size_t used = 0;
    size_t dropped = 0;

    uint64_t AtMost(uint64_t limit) const { return dropped ? limit : std::min(value, limit); }
};

Digits ReadDigits(LegacyJsonScanner& scanner)
{
    Digits digits;
    while (scanner.Peek() >= '0' && scanner.Peek() <= '9') {
        const auto digit = static_cast<uint64_t>(scanner.Take() - '0');
        if (digits.dropped || digits.value > (UINT64_MAX - digit) / 10) {
            ++digits.dropped;
        } else {
            digits.value = digits.value * 10 + digit;
            ++digits.used;
        }
    }
    return digits;
}

double PowerOfTen(std::integral auto exponent)
{
    return std::pow(10.0, static_cast<double>(exponent));
}

bool ReadFraction(LegacyJsonScanner& scanner, double& number)
{
    const Digits fraction = ReadDigits(scanner);
    if (!fraction.used)
        return scanner.Fail("Expected digit after .");
    number += static_cast<double>(fraction.value) / PowerOfTen(fraction.used);
    return true;
}

bool ReadExponent(LegacyJsonScanner& scanner, double& number)
{
    const bool negative = !scanner.Accept("+") && scanner.Accept("-");
    const Digits digits = ReadDigits(scanner);
    if (!digits.used)
        return scanner.Fail("Expected digit after e");
    const auto exponent = static_cast<int>(digits.AtMost(kMaxExponent));
    if (number != 0 && std::isfinite(number)) // Zero times infinity is not a number.
        number *= PowerOfTen(negative ? -exponent : exponent);
    return true;
}

std::optional<uint32_t> ReadHexUnit(LegacyJsonScanner& scanner)
{
    constexpr size_t kDigits = 4;
    const std::string_view digits = scanner.rest.substr(0, kDigits);
    uint32_t unit = 0;
    const char* end = std::from_chars(digits.data(), digits.data() + digits.size(), unit, 16).ptr;
    if (static_cast<size_t>(end - digits.data()) != kDigits)
        return std::nullopt;
    scanner.rest.remove_prefix(kDigits);
    return unit;
}

/// Call it behind a "\u". Any second escape completes a surrogate.
std::optional<uint32_t> ReadCodePoint(LegacyJsonScanner& scanner)
{
    const auto first = ReadHexUnit(scanner);
    if (!first || *first < 0xD800 || *first > 0xDFFF)
        return first;
    const auto second = scanner.Accept("\\u") ? ReadHexUnit(scanner) : std::nullopt;
    if (!second)
        return std::nullopt;
    return 0x10000 + ((*first & 0x3FF) << 10) + (*second & 0x3FF);
}

char Unescape(char letter)
{
    const size_t index = std::string_view("bfnrt").find(letter);
    return index == std::string_view::npos ? letter : "\b\f\n\r\t"[index];
}

/// Counts decoded bytes, and stores them when it has a place for them.
struct DecodedText {
    char* out = nullptr;
    size_t size = 0;

    void Put(char byte)
    {
        if (out)
            out[size] = byte;
        ++size;
    }

    void PutUtf8(uint32_t code)
    {
        constexpr uint32_t kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
        int trailing = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        Put(static_cast<char>(kLead[trailing] | code >> 6 * trailing));
        while (trailing--)
            Put(static_cast<char>(0x80 | (code >> 6 * trailing & 0x3F)));
    }
};

std::nullopt_t FailInString(LegacyJsonScanner& scanner, const char* reason)
{
    std::snprintf(scanner.error.data(), scanner.error.size(), "%s (at %d:%d)", reason, scanner.line, kColumn);
    return std::nullopt;
}

} // namespace

char LegacyJsonScanner::Take()
{
    const char next = Peek();
    if (next)
        rest.remove_prefix(1);
    if (next == '\n')
        ++line;
    return next;
}

bool LegacyJsonScanner::Accept(std::string_view word)
{
    if (!rest.starts_with(word))
        return false;
    rest.remove_prefix(word.size());
    return true;
}

bool LegacyJsonScanner::Fail(const char* format, ...)
{
    const int used = std::snprintf(error.data(), error.size(), "%d:%d: ", line, kColumn);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error.data() + used, error.size() - used, format, arguments);
    va_end(arguments);
    return false;
}

void LegacyJsonScanner::SkipWhiteSpace()
{
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')
        Take();
}

bool LegacyJsonScanner::SkipComment()
{
    switch (const char kind = Take()) {
    case '/':
        while (Peek() && Peek() != '\r' && Peek() != '\n')
            Take();
        return true;
    case '*':
        while (!Accept("*/")) {
            if (!Take())
                return Fail("Unexpected1 EOF in block comment");
        }
        return true;
    case '\0':
        return Fail("EOF unexpected2");
    default:
        return Fail("Unexpected3 %c in comment opening sequence", kind);
    }
}

std::optional<size_t> LegacyJsonScanner::ReadString(char* out)
{
    DecodedText text{out};
    while (!Accept("\"")) {
        if (Accept("\\u")) {
            const auto code = ReadCodePoint(*this);
            if (!code)
                return FailInString(*this, "Invalid character value u");
            text.PutUtf8(*code);
            continue;
        }
        const char byte = Accept("\\") ? Unescape(Take()) : Take();
        if (!byte)
            return FailInString(*this, "Unexpected0 EOF in string");
        text.Put(byte);
    }
    return text.size;
}

bool LegacyJsonScanner::ReadNumber(json_value& node)
{
    const bool negative = Accept("-");
    const std::string_view start = rest;
    const Digits whole = ReadDigits(*this);
    if (whole.used > 1 && start[0] == '0')
        return Fail("Unexpected7 0 before %c", start[1]);

    if (Peek() != '.' && Peek() != 'e' && Peek() != 'E') {
        node.type = json_value::Type::Integer;
        node.integer = static_cast<int64_t>(negative ? -whole.AtMost(uint64_t{1} << 63) : whole.AtMost(INT64_MAX));
        return true;
    }

    if (Peek() == '.' && !whole.used)
        return Fail("Expected digit before .");
    double number = static_cast<double>(whole.value) * PowerOfTen(whole.dropped);
    if (Accept(".") && !ReadFraction(*this, number))
        return false;
    if ((Accept("e") || Accept("E")) && !ReadExponent(*this, number))
        return false;
    node.type = json_value::Type::Double;
    node.dbl = negative ? -number : number;
    return true;
}
