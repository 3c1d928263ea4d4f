#pragma once

// The conversions that both families of getters share. Every text has a NUL behind it.

#include "Libs/Saturate.h"

#include <cstdint>
#include <string_view>

/// The decimal number that a text begins with, behind white space and a sign; 0 when there is none.
template <class T>
struct LeadingNumber {
    T value = 0;
    bool whole = false; ///< Nothing follows it. True for the empty text.
};

/// Defined for `int32_t`, `uint32_t`, `uint64_t`, `float` and `double`. An integer stops at the limits of its type,
/// but a negative one that an unsigned type can mirror wraps, as it does in the C library.
template <class T>
LeadingNumber<T> JsonNumber_FromText(std::string_view text);

/// An integer type gets the value truncated, or its nearest limit.
template <class T>
T JsonNumber_FromReal(double real)
{
    if constexpr (std::integral<T>)
        return Saturate<T>(real);
    else
        return static_cast<T>(real);
}
