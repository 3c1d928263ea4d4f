#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline Bytes AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The text before the first NUL, or all of it when there is none.
inline std::string_view AsTextUpToNul(Bytes bytes)
{
    const std::string_view text = AsText(bytes);
    return text.substr(0, text.find('\0'));
}

/// The number behind a named state, code or flag.
template <class Enum>
constexpr auto ToUnderlying(Enum value)
{
    return static_cast<std::underlying_type_t<Enum>>(value);
}

/// What travels as a fixed number of bytes: an integer, an IEEE-754 number, or an enumeration as its underlying type.
template <class T>
concept WireNumber = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool>;

/// The unsigned integer as wide as `T`.
template <class T>
using BitsOf = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

/// The bytes of `value`, most significant first.
template <WireNumber T>
constexpr std::array<uint8_t, sizeof(T)> ToBigEndian(T value)
{
    const auto bits = std::bit_cast<BitsOf<T>>(value);
    std::array<uint8_t, sizeof(T)> bytes{};
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> 8 * (sizeof(T) - 1 - i));
    return bytes;
}

/// The number in the first `sizeof(T)` of `bytes`, which the caller knows to be there.
template <WireNumber T, std::endian Order = std::endian::big>
constexpr T FromBytes(Bytes bytes)
{
    BitsOf<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<BitsOf<T>>(bits << 8 | bytes[Order == std::endian::big ? i : sizeof(T) - 1 - i]);
    return std::bit_cast<T>(bits);
}

/// Reads big-endian fields from bytes that came from outside. A read past the end gives zeros and fails the reader
/// for good, so a record is read field by field and checked once, before any field is used.
class ByteReader {
public:
    explicit constexpr ByteReader(Bytes bytes) : rest(bytes) {}

    /// The next `count` bytes in place; none when fewer are left.
    constexpr Bytes Take(uint64_t count)
    {
        ok = ok && count <= rest.size();
        if (!ok)
            return rest = {};
        const Bytes taken = rest.first(static_cast<size_t>(count));
        rest = rest.subspan(taken.size());
        return taken;
    }

    template <WireNumber T>
    constexpr T Read()
    {
        const Bytes bytes = Take(sizeof(T));
        return ok ? FromBytes<T>(bytes) : T{};
    }

    /// Fills `out`, or leaves it alone when too few bytes are left.
    constexpr void ReadInto(MutableBytes out)
    {
        const Bytes bytes = Take(out.size());
        std::copy(bytes.begin(), bytes.end(), out.begin());
    }

    constexpr Bytes Rest() const { return rest; }
    [[nodiscard]] constexpr bool Ok() const { return ok; }

private:
    Bytes rest;
    bool ok = true;
};

/// Writes big-endian fields into a fixed room. What does not fit is left out and fails the writer for good.
class ByteWriter {
public:
    explicit constexpr ByteWriter(MutableBytes memory) : room(memory) {}

    constexpr void Append(Bytes bytes)
    {
        ok = ok && bytes.size() <= room.size() - size;
        if (!ok)
            return;
        std::copy(bytes.begin(), bytes.end(), room.subspan(size).begin());
        size += bytes.size();
    }

    /// The width is spelled out at every call, as in `Write<uint16_t>(port)`.
    template <WireNumber T>
    constexpr void Write(std::type_identity_t<T> value)
    {
        Append(ToBigEndian(value));
    }

    constexpr MutableBytes Written() const { return room.first(size); }
    [[nodiscard]] constexpr bool Ok() const { return ok; }

private:
    MutableBytes room;
    size_t size = 0;
    bool ok = true;
};
