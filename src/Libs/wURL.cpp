#include "Libs/wURL.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr size_t kMinLength = 9;
constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kHttpsPort = 443;

/// Takes the leading digits; without any, the port stays as it is.
bool ParsePort(wURL& url, std::string_view text)
{
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), url.port).ec;
    return !text.empty() && error != std::errc::result_out_of_range;
}

/// "[username:password@]host[:port]"
bool ParseAuthority(wURL& url, char* text)
{
    if (char* afterUser = find_and_terminate(text, '@')) {
        url.username = text;
        url.password = find_and_terminate(text, ':');
        if (!url.password)
            return false;
        text = afterUser;
    }
    url.host = text;
    const char* port = find_and_terminate(text, ':');
    return *url.host != '\0' && (!port || ParsePort(url, port));
}

} // namespace

int wURL_init(wURL& url, const char* text)
{
    url = {};
    if (!text)
        return -1;
    const size_t length = std::strlen(text);
    if (length < kMinLength)
        return -2;

    url.copy = MakeOwnedArray<char>(length + 1);
    if (!url.copy)
        return -3;
    std::memcpy(url.copy.get(), text, length);
    if (wURL_parse(url, url.copy.get()) != 0)
        return -4;

    if (url.port == 0)
        url.port = url.scheme && std::string_view(url.scheme) == "https" ? kHttpsPort : kHttpPort;
    return 0;
}

void wURL_dispose(wURL& url)
{
    url = {};
}

int wURL_parse(wURL& url, char* text)
{
    if (!text)
        return -1;

    url.fragment = find_and_terminate(text, '#');
    url.query = find_and_terminate(text, '?');
    if (*text == '/') {
        url.path = text + 1;
        return 0;
    }

    char* afterScheme = find_and_terminate(text, ':');
    if (*text == '\0' || !afterScheme || !std::string_view(afterScheme).starts_with("//"))
        return -1;
    url.scheme = text;

    char* authority = afterScheme + 2;
    url.path = find_and_terminate(authority, '/');
    return ParseAuthority(url, authority) ? 0 : -1;
}

int wURL_split_path(char* path, std::span<const char*> parts)
{
    if (!path || *path == '\0')
        return -1;

    size_t count = 0;
    while (path && count < parts.size()) {
        const char* part = std::exchange(path, find_and_terminate(path, '/'));
        if (*part != '\0')
            parts[count++] = part;
    }
    return static_cast<int>(count);
}

int wURL_parse_query(char* query, char delimiter, std::span<wURLParameter> parameters)
{
    if (!query || *query == '\0')
        return -1;

    size_t count = 0;
    while (query && count < parameters.size()) {
        char* pair = std::exchange(query, find_and_terminate(query, delimiter));
        parameters[count++] = {pair, find_and_terminate(pair, '=')};
    }
    return static_cast<int>(count);
}

char* find_and_terminate(char* text, char character)
{
    char* found = std::strchr(text, character);
    if (!found || *found == '\0')
        return nullptr;
    *found = '\0';
    return found + 1;
}
