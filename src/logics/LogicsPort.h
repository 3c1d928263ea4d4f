#pragma once

// Blocks are wired by pointer. An output is a plain member of its block, and an input points straight at one, so a
// pass copies no values and looks nothing up.

#include "Libs/wString.h"

#include <concepts>
#include <optional>
#include <string_view>

struct CarrierLine;
struct NetworkLine;

enum class LogicsValueType : uint8_t { Bool, Decimal, String, NetworkLine, CarrierLine };

/// The type's text in an app file, such as "DEC".
const char* LogicsValueType_ToString(LogicsValueType type);
std::optional<LogicsValueType> LogicsValueType_Parse(std::string_view text);

/// The port type of a value.
template <class T>
consteval LogicsValueType LogicsValueType_Of()
{
    if constexpr (std::same_as<T, bool>)
        return LogicsValueType::Bool;
    else if constexpr (std::same_as<T, double>)
        return LogicsValueType::Decimal;
    else if constexpr (std::same_as<T, wString>)
        return LogicsValueType::String;
    else if constexpr (std::same_as<T, NetworkLine>)
        return LogicsValueType::NetworkLine;
    else {
        static_assert(std::same_as<T, CarrierLine>, "no port carries this type");
        return LogicsValueType::CarrierLine;
    }
}

/// What a port is found by. Both must match.
struct LogicsPort {
    LogicsValueType type;
    std::string_view name;

    bool operator==(const LogicsPort&) const = default;
};

/// The place of `name` in a run of ports that are numbered from 1: with the pattern "Stage%iTime", "Stage3Time" is
/// at 2. The number is decimal, and stands at the "%i" or "%u". None when the name is not one of the `count`.
std::optional<size_t> LogicsPort_FindInRun(std::string_view pattern, size_t count, std::string_view name);

/// An input as the wiring sees it. The wiring joins only ports of one type.
struct InputSlot {
    void* source = nullptr;

    /// May change between any two passes: an inline page takes its outputs along when it is disabled.
    bool Connected() const { return source != nullptr; }
};

/// An input of `bool`, `double`, `wString`, `NetworkLine` or `CarrierLine`.
template <class T>
struct Input : InputSlot {
    using Carried = T;

    /// A text is read as a view, which is terminated and valid until its producer works again.
    using Value = std::conditional_t<std::same_as<T, wString>, std::string_view, T>;

    /// The producer's output; null while unconnected. Only a line is written through this.
    T* Get() const { return static_cast<T*>(source); }

    /// Only while connected.
    Value operator*() const
    {
        if constexpr (std::same_as<T, wString>)
            return Get()->View();
        else
            return *Get();
    }

    Value Or(Value fallback) const { return Connected() ? **this : fallback; }
};

/// An input together with the constant that stands in for it: `Operand<double> factor{1.0};`
template <class T>
struct Operand : Input<T> {
    using Value = typename Input<T>::Value;

    Value value{}; ///< The default, then the constant, then whatever `Latch` kept.

    Operand() = default;
    explicit Operand(Value fallback) : value(fallback) {}

    /// The input, or else the constant.
    Value Read() const { return this->Or(value); }

    /// Lets a connected input replace the value, which thus outlasts the connection.
    Value Latch()
    {
        static_assert(!std::same_as<T, wString>, "the view would outlive the producer's text");
        if (this->Connected())
            value = **this;
        return value;
    }
};
