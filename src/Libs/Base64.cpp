#include "Libs/Base64.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned kBitsPerDigit = 6;
constexpr uint8_t kNoDigit = 0xFF;

constexpr auto kDigitValues = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kNoDigit);
    for (uint8_t value = 0; value < kAlphabet.size(); ++value)
        table[kAlphabet[value]] = value;
    return table;
}();

char Digit(uint32_t bits)
{
    return kAlphabet[bits % kAlphabet.size()];
}

std::string_view LeadingDigits(std::string_view text)
{
    return {text.begin(), std::ranges::find_if_not(text, base64_is_base64)};
}

} // namespace

int base64_encode_w(Bytes bytes, std::span<char> out)
{
    size_t length = 0;
    uint32_t bits = 0;
    unsigned waiting = 0;
    for (const uint8_t byte : bytes) {
        bits = bits << 8 | byte;
        for (waiting += 8; waiting >= kBitsPerDigit; waiting -= kBitsPerDigit)
            out[length++] = Digit(bits >> (waiting - kBitsPerDigit));
    }
    if (waiting > 0)
        out[length++] = Digit(bits << (kBitsPerDigit - waiting));
    while (length % 4 != 0)
        out[length++] = '=';
    out[length] = '\0';
    return static_cast<int>(length);
}

int base64_encode_s(Bytes bytes, std::span<char> out)
{
    return out.size() > base64_length(bytes.size()) ? base64_encode_w(bytes, out) : -1;
}

int base64_decode_w(std::string_view text, MutableBytes out)
{
    size_t size = 0;
    uint32_t bits = 0;
    unsigned waiting = 0;
    for (const char digit : LeadingDigits(text)) {
        bits = bits << kBitsPerDigit | base64_findChar(digit);
        for (waiting += kBitsPerDigit; waiting >= 8; waiting -= 8)
            out[size++] = static_cast<uint8_t>(bits >> (waiting - 8));
    }
    return static_cast<int>(size);
}

int base64_decode_s(std::string_view text, MutableBytes out)
{
    const uint64_t size = uint64_t{LeadingDigits(text).size()} * kBitsPerDigit / 8;
    return size <= out.size() ? base64_decode_w(text, out) : -1;
}

bool base64_is_base64(char character)
{
    return kDigitValues[static_cast<uint8_t>(character)] != kNoDigit;
}

uint8_t base64_findChar(char character)
{
    return base64_is_base64(character) ? kDigitValues[static_cast<uint8_t>(character)] : 0;
}
