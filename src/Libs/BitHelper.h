#pragma once

#include "Libs/Bytes.h"

#include <concepts>

// Bit 0 is the least significant, and `bit` is less than the width of the value.

template <std::unsigned_integral T>
constexpr T WithBit(T value, unsigned bit, bool state)
{
    const auto mask = static_cast<T>(T{1} << bit);
    return static_cast<T>(state ? value | mask : value & ~mask);
}

constexpr bool BitHelper_GetBit(uint32_t value, unsigned bit)
{
    return (value >> bit & 1) != 0;
}

constexpr bool BitHelper_GetBit16(uint16_t value, unsigned bit)
{
    return BitHelper_GetBit(value, bit);
}

constexpr void BitHelper_SetBit(uint8_t& value, unsigned bit, bool state)
{
    value = WithBit(value, bit, state);
}

constexpr void BitHelper_SetBit16(uint16_t& value, unsigned bit, bool state)
{
    value = WithBit(value, bit, state);
}

/// The board's answer, on every host. No codec needs to ask.
constexpr bool isLittleEndian()
{
    return false;
}

/// Logs each bit on a line of its own, the least significant of each byte first.
void BitHelper_printfBits(Bytes bytes);
