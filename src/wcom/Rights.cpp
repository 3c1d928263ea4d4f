#include "wcom/Rights.h"

namespace {

constexpr std::string_view kRightLetters = "LRWCD";
constexpr std::string_view kPrefixLetters = "AGNU";
constexpr std::string_view kEveryone = "00000000-0000-0000-0000-000000000000";
constexpr char kDenial = 'X';
constexpr size_t kPrefixLength = 2;
constexpr size_t kMaxIdentityLength = kPrefixLength + kUuidTextLength;

struct Entry {
    std::array<char, kMaxIdentityLength> collected;
    size_t length = 0;
    std::string_view letters;

    /// Without its prefix.
    std::string_view Identity() const
    {
        const std::string_view text(collected.data(), length);
        const bool prefixed = length >= kPrefixLength && text[1] == '-' && kPrefixLetters.find(text[0]) != text.npos;
        return text.substr(prefixed ? kPrefixLength : 0);
    }
};

/// Consumes an identity and its "#". False at the end of the text, and at an identity that is too long.
bool TakeIdentity(std::string_view& text, Entry& entry)
{
    entry.length = 0;
    while (!text.empty()) {
        const char character = text.front();
        text.remove_prefix(1);
        if (character == '#')
            return true;
        if (character == ';')
            continue;
        if (entry.length < kMaxIdentityLength)
            entry.collected[entry.length++] = character;
        else if (!text.starts_with('#')) // One character too many is dropped; more end the scan.
            return false;
    }
    return false;
}

/// Consumes the next entry that has all its five characters, and the character that ends it.
bool TakeEntry(std::string_view& text, Entry& entry)
{
    while (TakeIdentity(text, entry)) {
        entry.letters = text.substr(0, std::min(text.find(';'), kRightLetters.size()));
        text.remove_prefix(std::min(entry.letters.size() + 1, text.size()));
        if (entry.letters.size() == kRightLetters.size())
            return true;
    }
    return false;
}

} // namespace

RightsVerdict Rights_Match(UuidBytes identity, std::string_view text, Right right)
{
    uuid asking;
    uuid_Set(asking, identity);
    const size_t index = ToUnderlying(right);

    RightsVerdict verdict = RightsVerdict::Undecided;
    for (Entry entry; TakeEntry(text, entry);) {
        if (entry.Identity() != kEveryone && entry.Identity() != asking.text)
            continue;
        if (entry.letters[index] == kDenial)
            return RightsVerdict::Denied;
        if (entry.letters[index] == kRightLetters[index])
            verdict = RightsVerdict::Granted;
    }
    return verdict;
}

std::optional<std::string_view> Rights_GetNext(std::string_view text, uuid& identity, RightsLetters& letters)
{
    for (Entry entry; TakeEntry(text, entry);) {
        uuid parsed;
        if (!uuid_tryParse(parsed, entry.Identity()))
            continue;
        identity = parsed;
        letters = {};
        std::ranges::copy(entry.letters, letters.begin());
        return text;
    }
    return std::nullopt;
}
