#pragma once

#include <array>
#include <string>
#include <string_view>

/// The text that `printf` would print; empty on a format error. For short texts and paths: what may grow large belongs
/// in a `wString`, which reports exhaustion.
[[nodiscard, gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

/// `text` as the body of a JSON string, without the quotes. Every string that is formatted into JSON passes through
/// this or through `wString_ToJSONSafe`:
///
///     Format(R"({"name":"%s"})", EscapeJSON(name).c_str())
[[nodiscard]] std::string EscapeJSON(std::string_view text);

/// One byte as it stands in a JSON string. Quotes, both slashes and control characters are escaped; UTF-8 is kept.
class EscapedJSONByte {
public:
    explicit EscapedJSONByte(char byte);

    std::string_view View() const { return {text.data(), length}; }

private:
    std::array<char, 6> text{};
    size_t length = 0;
};
