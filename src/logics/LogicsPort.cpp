/*
 * Turns port types into text and back, and finds the index of a name in a numbered run of ports.
 * The two type functions share one table that is indexed by enumerator, so its order has to follow
 * `LogicsValueType`.
 */
#include "logics/LogicsPort.h"

#include <array>
#include <charconv>

namespace {

constexpr std::array kTypeTexts = {"BOOL", "DEC", "STRING", "NETWORK_LINE", "CARRIER_LINE"};

} // namespace

const char* LogicsValueType_ToString(LogicsValueType type)
{
    return kTypeTexts[static_cast<size_t>(type)];
}

std::optional<LogicsValueType> LogicsValueType_Parse(std::string_view text)
{
    for (size_t i = 0; i < kTypeTexts.size(); ++i) {
        if (text == kTypeTexts[i])
            return static_cast<LogicsValueType>(i);
    }
    return std::nullopt;
}

std::optional<size_t> LogicsPort_FindInRun(std::string_view pattern, size_t count, std::string_view name)
{
    const std::string_view prefix = pattern.substr(0, pattern.find('%'));
    const std::string_view suffix = pattern.substr(prefix.size() + std::string_view("%i").size());
    if (!name.starts_with(prefix))
        return std::nullopt;

    size_t number = 0; // Stays 0 when no number follows.
    const char* const end = name.data() + name.size();
    // Digits that overflow leave the number at 0 too. Leading zeros pass: with the pattern
    // "Stage%iTime" and a count of 5, "Stage3Time" and "Stage03Time" both give 2.
    const char* const rest = std::from_chars(name.data() + prefix.size(), end, number).ptr;
    if (number < 1 || number > count || std::string_view(rest, end) != suffix)
        return std::nullopt;
    return number - 1;
}
