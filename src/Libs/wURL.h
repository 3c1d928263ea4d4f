#pragma once

#include "Libs/WAllocator.h"

#include <cstdint>
#include <span>

/// The parts of "scheme://username:password@host:port/path?query#fragment". Each text points into one private copy of
/// the URL, and is null when the part is absent.
struct wURL {
    const char* scheme = nullptr;
    const char* username = nullptr;
    const char* password = nullptr;
    const char* host = nullptr;
    uint16_t port = 0;
    const char* path = nullptr; ///< Without its leading "/".
    const char* query = nullptr;
    const char* fragment = nullptr;
    Owned<char[]> copy;
};

struct wURLParameter {
    const char* key = nullptr;
    const char* value = nullptr; ///< Null without "=".
};

/// Parses a copy of `text`. Without a port in it, the port is 443 for "https" and else 80. A text that begins with "/"
/// succeeds too, with neither scheme nor host: check `host` before connecting.
/// Returns 0; -1 without a text; -2 for fewer than 9 characters; -3 without memory; -4 when it is malformed.
[[nodiscard]] int wURL_init(wURL& url, const char* text);

void wURL_dispose(wURL& url);

/// Cuts `text` in place and points the parts into it. Returns 0; -1 when it is malformed or its port is above 65535.
[[nodiscard]] int wURL_parse(wURL& url, char* text);

/// Cuts `path` in place at each "/" and skips empty parts. Returns the parts stored; -1 for no path or an empty one.
[[nodiscard]] int wURL_split_path(char* path, std::span<const char*> parts);

/// Cuts `query` in place into its pairs. Returns the pairs stored; -1 for no query or an empty one.
[[nodiscard]] int wURL_parse_query(char* query, char delimiter, std::span<wURLParameter> parameters);

/// Ends `text` at the first `character` and returns what follows it; null when there is none.
char* find_and_terminate(char* text, char character);
