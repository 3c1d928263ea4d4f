#include "Libs/Format.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return {};

    std::string text(length, '\0');
    va_start(arguments, format);
    vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

std::string EscapeJSON(std::string_view text)
{
    std::string body;
    body.reserve(text.size());
    for (const char byte : text)
        body += EscapedJSONByte(byte).View();
    return body;
}

EscapedJSONByte::EscapedJSONByte(char byte)
{
    constexpr std::string_view kNamed = "\b\t\n\f\r\"/\\";
    constexpr std::string_view kNames = "btnfr\"/\\";
    constexpr std::string_view kHexDigits = "0123456789abcdef";

    const auto code = static_cast<uint8_t>(byte);
    if (const size_t named = kNamed.find(byte); named != std::string_view::npos) {
        text = {'\\', kNames[named]};
        length = 2;
    } else if (code < ' ') {
        text = {'\\', 'u', '0', '0', kHexDigits[code >> 4], kHexDigits[code & 0xF]};
        length = 6;
    } else {
        text = {byte};
        length = 1;
    }
}
