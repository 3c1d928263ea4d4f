#include "Libs/wString.h"

#include "Libs/StringFunctions.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr size_t kNotFound = std::string_view::npos;
constexpr uint32_t kPartCapacity = 64;

/// What stands between `opening` and `closing` behind the declaration of the variable `name`.
std::optional<std::string_view> FindVariable(std::string_view script, std::string_view name, std::string_view opening,
                                             std::string_view closing)
{
    constexpr std::string_view kBlanks = " \t\n";
    const std::string declaration = std::string("var ").append(name).append(opening);

    size_t at = script.find(declaration, 1);
    while (at != kNotFound && kBlanks.find(script[at - 1]) == kNotFound)
        at = script.find(declaration, at + 1);
    if (at == kNotFound)
        return std::nullopt;

    const std::string_view rest = script.substr(at + declaration.size());
    const size_t end = rest.find(closing);
    return end == kNotFound ? std::nullopt : std::optional(rest.substr(0, end));
}

} // namespace

int wString_Compare(const wString& string, std::string_view text)
{
    return string.View().compare(text);
}

int wString_CaseCompare(const wString& string, std::string_view text)
{
    const auto sameLetter = [](uint8_t a, uint8_t b) { return tolower(a) == tolower(b); };
    const std::string_view content = string.View();
    const auto differs = std::ranges::mismatch(text, content, sameLetter).in1;
    return differs == text.end() ? 0 : static_cast<int>(differs - text.begin()) + 1;
}

bool wString_Contains(const wString& string, std::string_view text)
{
    return String_Contains(string.View(), text);
}

bool wString_StartsWith(const wString& string, std::string_view prefix)
{
    return string.View().starts_with(prefix);
}

bool wString_EndsWith(const wString& string, std::string_view suffix)
{
    return string.View().ends_with(suffix);
}

int wString_FindChar(const wString& string, char character)
{
    return String_Find(string.View(), {&character, 1});
}

int wString_ReplaceChar(wString& string, char from, char to, int nth)
{
    if (nth == 0)
        return String_ReplaceChar(string.Characters(), from, to);

    const std::string_view content = string.View();
    size_t at = nth < 0 ? content.rfind(from) : content.find(from);
    for (int seen = 1; seen < nth && at != kNotFound; ++seen)
        at = content.find(from, at + 1);
    if (at == kNotFound)
        return -1;
    string.text[at] = to;
    return static_cast<int>(at);
}

int wString_ReplaceAll(wString& string, std::string_view find, std::string_view replacement)
{
    wString result;
    std::string_view rest = string.View();
    for (size_t at = rest.find(find); !find.empty() && at != kNotFound; at = rest.find(find)) {
        if (wString_Append(result, rest.substr(0, at)) != 0 || wString_Append(result, replacement) != 0)
            return -1;
        rest.remove_prefix(at + find.size());
    }
    if (wString_Append(result, rest) != 0 || wString_Set(string, result.View()) != 0)
        return -1;
    return -static_cast<int>(string.length + 2);
}

int wString_SplitCount(const wString& string, std::string_view separator)
{
    const std::string_view content = string.View();
    int count = 1;
    for (size_t at = 0; !separator.empty() && (at = content.find(separator, at)) != kNotFound; ++at)
        ++count;
    return count;
}

int wString_Split(const wString& string, std::string_view separator, OwnedList<wString>& parts)
{
    LinkedList_Clear(parts);
    for (std::string_view rest = string.View();;) {
        const size_t at = separator.empty() ? kNotFound : rest.find(separator);
        Owned<wString> part;
        if (InitializePtr<wString_Initialize>(part, kPartCapacity) != 0 || wString_Set(*part, rest.substr(0, at)) != 0)
            return -2;
        if (LinkedList_AddLast(parts, std::move(part)) != 0)
            return -1;
        if (at == kNotFound)
            return parts.m_Count;
        rest.remove_prefix(at + separator.size());
    }
}

int wString_GetJSStringValue(const wString& script, std::string_view name, wString& value)
{
    const auto found = FindVariable(script.View(), name, " = \"", "\";");
    return found ? wString_Set(value, *found) : 1;
}

int wString_GetJSIntValue(const wString& script, std::string_view name, int& value)
{
    const auto found = FindVariable(script.View(), name, " = ", ";");
    if (!found)
        return 1;
    // The ";" ends the number. Unlike `atoi`, this is defined for any number of digits.
    value = static_cast<int>(std::clamp<long long>(strtoll(found->data(), nullptr, 10), INT_MIN, INT_MAX));
    return 0;
}
