#include "Libs/Hex.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
constexpr size_t kLongDumpLength = 4089;
constexpr size_t kShortDumpLength = 1016;

bool ParsePair(std::string_view pair, uint8_t& out)
{
    uint8_t value = 0;
    const char* end = pair.data() + pair.size();
    if (std::from_chars(pair.data(), end, value, 16).ptr != end)
        return false;
    out = value;
    return true;
}

int ResultOf(const HexScan& scan)
{
    return scan.malformed ? -1 : static_cast<int>(scan.bytes);
}

void Dump(Bytes bytes, const char* separator, size_t maxLength)
{
    size_t length = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (length >= maxLength) {
            std::fputs("...", stdout);
            return;
        }
        length += std::printf("%02x%s", bytes[i], i + 1 < bytes.size() ? separator : "");
    }
}

} // namespace

const char* hex_toString(Bytes bytes, std::span<char> out)
{
    if (out.empty() || bytes.size() > (out.size() - 1) / 2)
        return nullptr;

    size_t length = 0;
    for (const uint8_t byte : bytes) {
        out[length++] = kDigits[byte >> 4];
        out[length++] = kDigits[byte & 0x0F];
    }
    out[length] = '\0';
    return out.data();
}

HexScan hex_scan(std::string_view text, MutableBytes out, std::string_view separators)
{
    HexScan scan;
    while (scan.bytes < out.size()) {
        const std::string_view pair = AsTextUpToNul(AsBytes(text.substr(scan.consumed, 2)));
        if (pair.size() < 2)
            break;
        if (separators.find(pair.front()) != std::string_view::npos) {
            ++scan.consumed;
            continue;
        }
        scan.malformed = !ParsePair(pair, out[scan.bytes]);
        if (scan.malformed)
            break;
        ++scan.bytes;
        scan.consumed += pair.size();
    }
    return scan;
}

int hex_parse(std::string_view text, MutableBytes out)
{
    return hex_parse_string(text, out);
}

int hex_parse_ex(std::string_view text, MutableBytes out)
{
    return ResultOf(hex_scan(text, out, ":-"));
}

int hex_parse_string(std::string_view text, MutableBytes out, size_t* consumed)
{
    const HexScan scan = hex_scan(text, out, ":");
    if (consumed)
        *consumed = scan.consumed;
    return ResultOf(scan);
}

void hex_printf(Bytes bytes)
{
    Dump(bytes, ":", kLongDumpLength);
}

void hex_printf2(const char* label, Bytes bytes)
{
    std::printf("%s(%u): ", label, static_cast<unsigned>(bytes.size()));
    Dump(bytes, ":", kShortDumpLength);
    std::fputs("\r\n", stdout);
}

void hex_printf_ex(Bytes bytes)
{
    Dump(bytes, "", kShortDumpLength);
}
