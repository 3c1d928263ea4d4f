#pragma once

#include <concepts>
#include <limits>

/// Truncates toward zero; a value outside the type gives the nearest limit, and NaN gives 0.
/// A plain cast is undefined there, and the board and a PC disagree about it.
template <std::integral T>
constexpr T Saturate(double value)
{
    using Limits = std::numeric_limits<T>;
    if (value != value)
        return 0;
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    if (value >= static_cast<double>(Limits::max()))
        return Limits::max();
    return static_cast<T>(value);
}
