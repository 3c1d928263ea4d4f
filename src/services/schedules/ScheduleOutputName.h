#pragma once

#include <algorithm>
#include <array>
#include <string_view>

/// The name by which an item switches an output of its schedule.
class ScheduleOutputName {
public:
    static constexpr size_t kMaxLength = 32;

    ScheduleOutputName() = default;

    /// A longer name is cut, but never inside a UTF-8 character.
    explicit ScheduleOutputName(std::string_view name)
    {
        size_t length = std::min(name.size(), kMaxLength);
        while (length > 0 && length < name.size() && (name[length] & 0xc0) == 0x80)
            --length;
        name.copy(text.data(), length);
    }

    const char* CString() const { return text.data(); }
    bool operator==(const ScheduleOutputName&) const = default;

private:
    std::array<char, kMaxLength + 1> text{};
};

inline constexpr size_t kScheduleOutputs = 8;

using ScheduleOutputNames = std::array<ScheduleOutputName, kScheduleOutputs>;
