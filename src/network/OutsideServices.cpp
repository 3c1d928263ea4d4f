/*
 * Builds the service settings in two steps. `LoadSettings` parses the optional file and deletes
 * each member that `kSettings` does not list or whose check fails, and `OutsideServices_Load` then
 * takes what is left and falls back to the default for the rest. The checks therefore all lie
 * before the second step, which trusts the text it finds.
 */
#include "network/OutsideServices.h"

#include "Libs/Base64.h"
#include "Libs/File.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"
#include "Libs/wURL.h"

#include <cctype>
#include <charconv>

// Holds the defaults at first. `OutsideServices_Load` returns its result without storing it here.
OutsideServices g_OutsideServices;

namespace {

constexpr const char* kFileName = "services.json";
constexpr size_t kMaxHostLength = 253;
constexpr size_t kWebsocketKeyBytes = 16;

bool IsAddress(std::string_view text)
{
    return IPv4_Parse(text).has_value();
}

bool IsHost(std::string_view text)
{
    // The parameter is unsigned because `std::isalnum` is undefined for a negative `char`, which a
    // byte above 0x7F may be.
    const auto allowed = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; };
    return !text.empty() && text.size() <= kMaxHostLength && std::ranges::all_of(text, allowed);
}

bool IsHostAndPort(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon == text.npos)
        return IsHost(text);

    uint16_t port = 0;
    const char* end = text.data() + text.size();
    // "hub:80" passes. "hub:" has no digits, "hub:70000" does not fit 16 bits, and "hub:80x" stops
    // short of `end`, so these three fail.
    const auto parsed = std::from_chars(text.data() + colon + 1, end, port);
    return IsHost(text.substr(0, colon)) && parsed.ec == std::errc() && parsed.ptr == end;
}

bool IsWebsocketKey(std::string_view text)
{
    constexpr std::string_view kPadding = "==";
    // 16 bytes are 128 bits, which take 22 characters of six bits; two of padding make 24.
    return text.size() == base64_length(kWebsocketKeyBytes) && text.ends_with(kPadding) &&
           std::ranges::all_of(text.substr(0, text.size() - kPadding.size()), base64_is_base64);
}

bool IsHttpsUrl(std::string_view text)
{
    wURL url;
    // The copy gives `wURL_init` a terminated string, and it lives until the whole expression,
    // with the check of the host, is done.
    return text.starts_with("https://") && wURL_init(url, std::string(text).c_str()) == 0 && IsHost(url.host);
}

// One permitted key. `expected` completes the log line "must be ...". A new key needs a row here
// as well as a `get` in `OutsideServices_Load`: without the row it is deleted as unknown before it
// can be read.
struct Setting {
    std::string_view key;
    bool (*isValid)(std::string_view text);
    const char* expected;
};

constexpr Setting kSettings[] = {
    {"dns", IsAddress, "an IPv4 address"},
    {"ntp", IsHost, "a host name"},
    {"cloud", IsHost, "a host name"},
    {"relay", IsHost, "a host name"},
    {"download", IsHost, "a host name"},
    {"spotPrice", IsHost, "a host name"},
    {"relayHostHeader", IsHostAndPort, "a host name with an optional port"},
    {"websocketKey", IsWebsocketKey, "16 bytes in base64"},
    {"authKeyUrl", IsHttpsUrl, "an https URL"},
};

/// Logs why not.
bool IsUsable(const char* key, const jansson_t* value)
{
    const Setting* setting = std::ranges::find(kSettings, std::string_view(key), &Setting::key);
    if (setting == std::end(kSettings)) {
        wrintf("%s: unknown key \"%s\" is ignored", kFileName, key);
        return false;
    }
    // The type is tested first, as a value that is no string has no text to hand to `isValid`.
    if (!jansson_is_string(value) || !setting->isValid(jansson_string_value(value))) {
        wrintf("%s: \"%s\" must be %s; the default is used", kFileName, key, setting->expected);
        return false;
    }
    return true;
}

/// The usable members of the file; none without a usable file.
Json LoadSettings()
{
    // A missing file is a normal case and leaves no log line, unlike one that does not parse.
    if (!File_Exist(kFileName))
        return {};

    jansson_error_t error{};
    const Json settings = jansson_load_file(kFileName, &error);
    if (!settings)
        wrintf("%s: line %i: %s; the defaults are used", kFileName, error.line, error.text);
    else if (!jansson_is_object(settings))
        wrintf("%s: not a JSON object; the defaults are used", kFileName);

    for (const auto [key, value] : JsonMembers(settings)) {
        if (!IsUsable(key, value))
            jansson_object_del(settings, key);
    }
    return settings;
}

} // namespace

OutsideServices OutsideServices_Load()
{
    const Json settings = LoadSettings();
    const auto get = [&](std::string_view key, const std::string& fallback) -> std::string {
        const char* text = jansson_string_value(jansson_object_get(settings, key));
        return text ? text : fallback;
    };

    // Two hosts come first: the defaults of other members are made from them.
    const OutsideServices defaults;
    // The initialisers of the other members run with these two already set: a `relay` of "hub"
    // makes `relayHostHeader` "hub:80", which stays unless the file has that key too.
    OutsideServices services{.relay = get("relay", defaults.relay), .download = get("download", defaults.download)};
    services.dns = IPv4_Parse(get("dns", "")).value_or(services.dns);
    services.ntp = get("ntp", services.ntp);
    services.cloud = get("cloud", services.cloud);
    services.spotPrice = get("spotPrice", services.spotPrice);
    services.relayHostHeader = get("relayHostHeader", services.relayHostHeader);
    services.websocketKey = get("websocketKey", services.websocketKey);
    services.authKeyUrl = get("authKeyUrl", services.authKeyUrl);
    return services;
}
