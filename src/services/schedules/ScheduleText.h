#pragma once

// What the schedule and its items share when they read and write their JSON.

#include "Libs/JSON/LegacyJsonGetters.h"
#include "Libs/wString.h"

#include <cmath>
#include <optional>

/// The step in which the text of a whole schedule grows.
inline constexpr uint32_t kScheduleTextStep = 4096;

/// Appends to a text and remembers a failure, so that a document is checked once, at its end.
struct TextBuilder {
    wString& text;
    bool failed = false;

    void Add(std::string_view piece) { failed |= wString_Append(text, piece) != 0; }

    /// 0; -1 when memory ran out.
    [[nodiscard]] int Result() const { return failed ? -1 : 0; }
};

/// The member under `key`, or null.
inline const json_value* MemberOf(const json_value* object, const char* key)
{
    const json_value* member = nullptr;
    json_extend_getNodeByName(object, key, member);
    return member;
}

/// The string under `key`, borrowed from the tree.
inline std::optional<std::string_view> TextOf(const json_value* object, const char* key)
{
    const json_value* member = MemberOf(object, key);
    return member && member->type == json_value::Type::String ? std::optional(member->string) : std::nullopt;
}

/// The number under `key`. One that is not finite counts as missing: written back, it would spoil the file.
inline std::optional<double> NumberOf(const json_value* object, const char* key)
{
    double number = 0;
    const bool found = json_extend_getDblValueByName(object, key, number) == kJsonFound;
    return found && std::isfinite(number) ? std::optional(number) : std::nullopt;
}
