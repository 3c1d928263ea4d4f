#include "network/URLSecrets.h"

#include <algorithm>

namespace {

constexpr size_t kNone = std::string::npos;

/// Works on the text, not on a parsed URL: one that does not parse is logged too.
void MaskPassword(std::string& url)
{
    const size_t slashes = url.find("//");
    const size_t start = slashes == kNone ? 0 : slashes + 2;
    const size_t at = url.rfind('@', url.find_first_of("/?#", start));
    const size_t colon = url.find(':', start);
    if (at != kNone && colon < at)
        url.replace(colon + 1, at - colon - 1, kMaskedSecret);
}

} // namespace

std::string URL_MaskSecrets(std::string_view url)
{
    const size_t question = url.find('?');
    std::string masked(url.substr(0, question));
    MaskPassword(masked);
    if (question != kNone)
        masked += '?' + URL_MaskQuery(url.substr(question + 1));
    return masked;
}

std::string URL_MaskQuery(std::string_view query)
{
    constexpr std::string_view kKey = "key=";
    std::string masked(query);
    for (size_t at = masked.find(kKey); at != kNone; at = masked.find(kKey, at + 1)) {
        const size_t value = at + kKey.size();
        if (at == 0 || masked[at - 1] == '&')
            masked.replace(value, std::min(masked.find('&', value), masked.size()) - value, kMaskedSecret);
    }
    return masked;
}
