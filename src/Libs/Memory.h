#pragma once

#include "Libs/Bytes.h"

// Codecs over memory whose room the caller has made sure of; bytes from outside go through a `ByteReader` instead.
// Each returns the number of bytes that it covered, so that the caller can advance by the result.

inline size_t Memory_Set(MutableBytes destination, uint8_t value)
{
    std::fill(destination.begin(), destination.end(), value);
    return destination.size();
}

inline size_t Memory_SetZero(MutableBytes destination)
{
    return Memory_Set(destination, 0);
}

/// Copies all of `source` to the start of `destination`. The two do not overlap.
inline size_t Memory_Copy(MutableBytes destination, Bytes source)
{
    std::copy(source.begin(), source.end(), destination.first(source.size()).begin());
    return source.size();
}

inline size_t Memory_CopyS(MutableBytes destination, size_t to, Bytes source, size_t from, size_t count)
{
    return Memory_Copy(destination.subspan(to), source.subspan(from, count));
}

/// The index of the first byte that equals `value`, or -1.
inline int Memory_Find(Bytes bytes, uint8_t value)
{
    const auto found = std::find(bytes.begin(), bytes.end(), value);
    return found == bytes.end() ? -1 : static_cast<int>(found - bytes.begin());
}

/// Writes the number, most significant byte first.
template <WireNumber T>
size_t Memory_ToBuffer(std::type_identity_t<T> value, MutableBytes destination)
{
    return Memory_Copy(destination, ToBigEndian(value));
}

inline constexpr auto& Memory_UInt8ToBuffer = Memory_ToBuffer<uint8_t>;
inline constexpr auto& Memory_Int8ToBuffer = Memory_ToBuffer<int8_t>;
inline constexpr auto& Memory_UInt16ToBuffer = Memory_ToBuffer<uint16_t>;
inline constexpr auto& Memory_Int16ToBuffer = Memory_ToBuffer<int16_t>;
inline constexpr auto& Memory_UInt32ToBuffer = Memory_ToBuffer<uint32_t>;
inline constexpr auto& Memory_Int32ToBuffer = Memory_ToBuffer<int32_t>;
inline constexpr auto& Memory_UInt64ToBuffer = Memory_ToBuffer<uint64_t>;
inline constexpr auto& Memory_Int64ToBuffer = Memory_ToBuffer<int64_t>;
inline constexpr auto& Memory_Float32ToBuffer = Memory_ToBuffer<float>;
inline constexpr auto& Memory_Double64ToBuffer = Memory_ToBuffer<double>;

/// Writes the low 24 bits.
inline size_t Memory_UInt24ToBuffer(uint32_t value, MutableBytes destination)
{
    return Memory_CopyS(destination, 0, ToBigEndian(value), 1, 3);
}

template <WireNumber T, std::endian Order = std::endian::big>
size_t Memory_Parse(Bytes source, T& out)
{
    out = FromBytes<T, Order>(source);
    return sizeof(T);
}

inline constexpr auto& Memory_ParseUInt8 = Memory_Parse<uint8_t>;
inline constexpr auto& Memory_ParseInt8 = Memory_Parse<int8_t>;
inline constexpr auto& Memory_ParseUInt16 = Memory_Parse<uint16_t>;
inline constexpr auto& Memory_ParseInt16 = Memory_Parse<int16_t>;
inline constexpr auto& Memory_ParseUInt32 = Memory_Parse<uint32_t>;
inline constexpr auto& Memory_ParseInt32 = Memory_Parse<int32_t>;
inline constexpr auto& Memory_ParseUInt64 = Memory_Parse<uint64_t>;
inline constexpr auto& Memory_ParseInt64 = Memory_Parse<int64_t>;
inline constexpr auto& Memory_ParseFloat32 = Memory_Parse<float>;
inline constexpr auto& Memory_ParseDouble64 = Memory_Parse<double>;

inline constexpr auto& Memory_ParseUInt16LE = Memory_Parse<uint16_t, std::endian::little>;
inline constexpr auto& Memory_ParseInt16LE = Memory_Parse<int16_t, std::endian::little>;
inline constexpr auto& Memory_ParseUInt32LE = Memory_Parse<uint32_t, std::endian::little>;
inline constexpr auto& Memory_ParseInt32LE = Memory_Parse<int32_t, std::endian::little>;
inline constexpr auto& Memory_ParseUInt64LE = Memory_Parse<uint64_t, std::endian::little>;
inline constexpr auto& Memory_ParseInt64LE = Memory_Parse<int64_t, std::endian::little>;

/// Unlike its integer twins it swaps nothing: the four bytes are the float as the big-endian board holds it.
inline constexpr auto& Memory_ParseRealFloat32LE = Memory_Parse<float>;
