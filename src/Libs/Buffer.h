#pragma once

#include "Libs/Bytes.h"

#include <climits>
#include <optional>
#include <utility>

/// The fields of a `Buffer`. Anyone may read them; only the `Buffer_` functions move the positions and sizes.
struct BufferState {
    uint8_t* m_Buffer = nullptr;
    uint8_t* m_WritePtr = nullptr; ///< Behind the data: where the next append goes.
    uint8_t* m_ReadPtr = nullptr;  ///< The next unread byte.
    uint32_t m_BufferSize = 0;     ///< The capacity.
    uint32_t m_DataSize = 0;
    uint32_t m_BytesLeft = 0;    ///< Unread bytes.
    uint32_t m_ExpandSize = 64;  ///< The smallest step of growth.
    bool m_Allocated = true;     ///< False while it wraps the caller's memory.
    bool m_Expandable = true;    ///< Appends and writes may grow it.
    bool m_LittleEndian = false; ///< For reading integers only.
};

/// One block of bytes with an append position and a read position. Numbers are big-endian.
///
/// A new buffer is empty, holds no memory and grows on demand; so is one that has been moved from. A call that fails
/// leaves the buffer as it was. Growth moves the memory, which ends every span and pointer into it.
struct Buffer : BufferState {
    /// Every size fits the `int` that reports it.
    static constexpr uint32_t kMaxSize = INT_MAX;

    constexpr Buffer() = default;
    Buffer(Buffer&& other) noexcept : BufferState(std::exchange<BufferState>(other, {})) {}
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    Bytes Data() const { return {m_Buffer, m_DataSize}; }
    MutableBytes Data() { return {m_Buffer, m_DataSize}; }
    Bytes Unread() const { return {m_ReadPtr, m_BytesLeft}; }

    /// The free memory behind the data. What is placed there becomes data by `Buffer_ForwardWrite`.
    MutableBytes Room() { return {m_WritePtr, m_BufferSize - m_DataSize}; }
};

// Memory

/// Starts anew with `size` zeroed bytes of its own. Returns 0; -1 without memory, and it then holds none.
[[nodiscard]] int Buffer_Allocate(Buffer& buffer, size_t size, bool expandable);

/// Starts anew, empty, over the caller's memory, and never grows. Returns 0; -2 when `memory` is null.
int Buffer_Set(Buffer& buffer, MutableBytes memory);

/// Lets go of the data and the memory; the flags stay.
void Buffer_Free(Buffer& buffer);

/// Drops the data and keeps the memory.
void Buffer_Reset(Buffer& buffer);

void Buffer_SetExandSize(Buffer& buffer, uint32_t size);

/// Adds `requested` zeroed bytes of capacity, at least `m_ExpandSize`, whatever `m_Expandable` says.
/// Returns 0; -1 without memory; -2 when the memory is the caller's.
[[nodiscard]] int Buffer_Expand(Buffer& buffer, uint64_t requested);

/// As `Buffer_Expand`, by what is missing to `capacity`.
[[nodiscard]] int Buffer_ExpandTo(Buffer& buffer, uint64_t capacity);

/// Makes sure of `count` bytes of memory at `offset`, growing when allowed. Returns 0 or -1.
[[nodiscard]] int Buffer_ValidateSize(Buffer& buffer, uint64_t offset, uint64_t count);

// Appending

/// `bytes` may lie in the buffer itself. Returns 0; -1, logged, when full and not expandable; -2 when growth fails.
[[nodiscard]] int Buffer_AddBuffer(Buffer& buffer, Bytes bytes);
[[nodiscard]] int Buffer_AddBuffer_Debug(Buffer& buffer, Bytes bytes, const char* caller);

/// Appends the text and a NUL. Returns as `Buffer_AddBuffer`.
[[nodiscard]] int Buffer_AddString(Buffer& buffer, std::string_view text);
[[nodiscard]] int Buffer_AddString_Debug(Buffer& buffer, std::string_view text, const char* caller);

/// Appends as much as fits without growing, and returns that count.
size_t Buffer_AddBufferFill(Buffer& buffer, Bytes bytes);

/// Appends formatted text; a NUL follows it in memory but is not data. No argument may point into the buffer.
/// Returns the length; -1 or -4 on a format error; -2 when full and not expandable; -3 when growth fails.
[[nodiscard, gnu::format(printf, 2, 3)]] int Buffer_Addsprintf(Buffer& buffer, const char* format, ...);

/// Declares the first `count` bytes of `Room()` to be data. Returns 0; -1 when the room is smaller.
[[nodiscard]] int Buffer_ForwardWrite(Buffer& buffer, uint64_t count);

/// Puts `count` zeros in front of the data, as room for a header; the read address stays.
/// Returns 0; -1 when full and not expandable; -2 when growth fails.
[[nodiscard]] int Buffer_PushDataForward(Buffer& buffer, uint64_t count);

uint32_t Buffer_GetWriteAddress(const Buffer& buffer);

// Writing at an offset. Neither position moves, and the data does not get longer.

/// `bytes` may lie in the buffer itself. Returns their count; -1 without room.
[[nodiscard]] int Buffer_WriteBuffer(Buffer& buffer, uint64_t offset, Bytes bytes);

/// Writes the text and a NUL. Returns the count of both; -1 without room.
[[nodiscard]] int Buffer_WriteString(Buffer& buffer, uint64_t offset, std::string_view text);

// Reading

/// Consumes the next `count` bytes and gives them in place; nothing, and nothing consumed, when fewer are left.
[[nodiscard]] std::optional<Bytes> Buffer_Take(Buffer& buffer, uint64_t count);

/// Fills as much of `out` as there are unread bytes, and returns that count.
[[nodiscard]] size_t Buffer_ReadBuffer(Buffer& buffer, MutableBytes out);

/// Consumes a text and its NUL and gives the text in place. Returns 0; 1 without a NUL: all is then consumed and
/// `text` is empty.
[[nodiscard]] int Buffer_ReadString(Buffer& buffer, std::string_view& text);

/// Consumes a text and its NUL into `out`, which is always terminated. Returns 0; 1 when the data ends or `out` is
/// full first, and the rest then stays unread.
[[nodiscard]] int Buffer_ReadStringBuffer(Buffer& buffer, std::span<char> out);

/// Keeps only the first `size` bytes of data; a read position behind them moves to their end. Returns 0; -1, and keeps
/// all, when the data is shorter.
[[nodiscard]] int Buffer_Shorten(Buffer& buffer, uint64_t size);

/// Skips unread bytes. Returns 0; 1, and skips nothing, when fewer are left.
[[nodiscard]] int Buffer_ForwardRead(Buffer& buffer, uint64_t count);

/// Steps back, at most to the start. Returns 0.
int Buffer_ReverseRead(Buffer& buffer, uint64_t count);

/// Makes all the data unread.
void Buffer_ResetRead(Buffer& buffer);

const uint8_t* Buffer_GetReadPtr(const Buffer& buffer);
uint32_t Buffer_GetReadAddress(const Buffer& buffer);

/// Returns 0; -1 before the data; -2 past its end; -3 past the start of an empty buffer.
[[nodiscard]] int Buffer_SetReadPtr(Buffer& buffer, const uint8_t* position);

/// An offset past the data stands for its end.
void Buffer_SetReadAddress(Buffer& buffer, uint64_t offset);

/// Skips to the first occurrence of `text` in the unread bytes and returns its place; null, and no move, without one.
const uint8_t* Buffer_FindString(Buffer& buffer, std::string_view text);

// Numbers. The templates also take enumerations, as in `Buffer_Add<Kind>(buffer, kind)`.

/// Returns 0; -1 without room.
template <class T>
[[nodiscard]] int Buffer_Add(Buffer& buffer, std::type_identity_t<T> value)
{
    if (Buffer_ValidateSize(buffer, buffer.m_DataSize, sizeof(T)) != 0)
        return -1;
    return Buffer_AddBuffer(buffer, ToBigEndian(std::bit_cast<BitsOf<T>>(value)));
}

/// Returns the width of the number; -1 without room.
template <class T>
[[nodiscard]] int Buffer_Write(Buffer& buffer, uint64_t offset, std::type_identity_t<T> value)
{
    return Buffer_WriteBuffer(buffer, offset, ToBigEndian(std::bit_cast<BitsOf<T>>(value)));
}

/// Returns 0; 1, with nothing consumed and `out` as it was, when too few bytes are left. Only the byte 1 is true.
template <class T>
[[nodiscard]] int Buffer_Read(Buffer& buffer, T& out)
{
    const std::optional<Bytes> bytes = Buffer_Take(buffer, sizeof(T));
    if (!bytes)
        return 1;
    if constexpr (std::is_same_v<T, bool>)
        out = bytes->front() == 1;
    else if (buffer.m_LittleEndian && !std::is_floating_point_v<T>)
        out = FromBytes<T, std::endian::little>(*bytes);
    else
        out = FromBytes<T>(*bytes);
    return 0;
}

// clang-format off
[[nodiscard]] inline int Buffer_AddUInt8(Buffer& b, uint8_t value) { return Buffer_Add<uint8_t>(b, value); }
[[nodiscard]] inline int Buffer_AddInt8(Buffer& b, int8_t value) { return Buffer_Add<int8_t>(b, value); }
[[nodiscard]] inline int Buffer_AddUInt16(Buffer& b, uint16_t value) { return Buffer_Add<uint16_t>(b, value); }
[[nodiscard]] inline int Buffer_AddInt16(Buffer& b, int16_t value) { return Buffer_Add<int16_t>(b, value); }
[[nodiscard]] inline int Buffer_AddUInt32(Buffer& b, uint32_t value) { return Buffer_Add<uint32_t>(b, value); }
[[nodiscard]] inline int Buffer_AddInt32(Buffer& b, int32_t value) { return Buffer_Add<int32_t>(b, value); }
[[nodiscard]] inline int Buffer_AddUInt64(Buffer& b, uint64_t value) { return Buffer_Add<uint64_t>(b, value); }
[[nodiscard]] inline int Buffer_AddInt64(Buffer& b, int64_t value) { return Buffer_Add<int64_t>(b, value); }
[[nodiscard]] inline int Buffer_AddFloat(Buffer& b, float value) { return Buffer_Add<float>(b, value); }
[[nodiscard]] inline int Buffer_AddDouble(Buffer& b, double value) { return Buffer_Add<double>(b, value); }
[[nodiscard]] inline int Buffer_AddBool(Buffer& b, bool value) { return Buffer_Add<bool>(b, value); }
[[nodiscard]] inline int Buffer_AddChar(Buffer& b, char value) { return Buffer_Add<char>(b, value); }
[[nodiscard]] inline int Buffer_AddUChar(Buffer& b, unsigned char value) { return Buffer_Add<unsigned char>(b, value); }

[[nodiscard]] inline int Buffer_WriteUInt8(Buffer& b, uint64_t at, uint8_t v) { return Buffer_Write<uint8_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteInt8(Buffer& b, uint64_t at, int8_t v) { return Buffer_Write<int8_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteUInt16(Buffer& b, uint64_t at, uint16_t v) { return Buffer_Write<uint16_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteInt16(Buffer& b, uint64_t at, int16_t v) { return Buffer_Write<int16_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteUInt32(Buffer& b, uint64_t at, uint32_t v) { return Buffer_Write<uint32_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteInt32(Buffer& b, uint64_t at, int32_t v) { return Buffer_Write<int32_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteUInt64(Buffer& b, uint64_t at, uint64_t v) { return Buffer_Write<uint64_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteInt64(Buffer& b, uint64_t at, int64_t v) { return Buffer_Write<int64_t>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteFloat(Buffer& b, uint64_t at, float v) { return Buffer_Write<float>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteDouble(Buffer& b, uint64_t at, double v) { return Buffer_Write<double>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteBool(Buffer& b, uint64_t at, bool v) { return Buffer_Write<bool>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteChar(Buffer& b, uint64_t at, char v) { return Buffer_Write<char>(b, at, v); }
[[nodiscard]] inline int Buffer_WriteUChar(Buffer& b, uint64_t at, uint8_t v) { return Buffer_Write<uint8_t>(b, at, v); }

[[nodiscard]] inline int Buffer_ReadUInt8(Buffer& b, uint8_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadInt8(Buffer& b, int8_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadUInt16(Buffer& b, uint16_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadInt16(Buffer& b, int16_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadUInt32(Buffer& b, uint32_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadInt32(Buffer& b, int32_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadUInt64(Buffer& b, uint64_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadInt64(Buffer& b, int64_t& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadFloat(Buffer& b, float& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadDouble(Buffer& b, double& out) { return Buffer_Read(b, out); }
[[nodiscard]] inline int Buffer_ReadBool(Buffer& b, bool& out) { return Buffer_Read(b, out); }
// clang-format on

// The data as a whole

/// The MD5 digest of the data.
void Buffer_GetHash(const Buffer& buffer, std::span<uint8_t, 16> digest);

/// Prints the data as hex pairs.
void Buffer_Print(const Buffer& buffer);

/// Prints what it compares.
bool Buffer_EndsWith(const Buffer& buffer, Bytes ending);

/// Appends a file, which must be writable too. Returns 0; -1 when it cannot be opened; -2 when closing fails; -3 when
/// reading or appending fails, and nothing is then appended.
[[nodiscard]] int Buffer_ReadFromFile(Buffer& buffer, std::string_view path);

/// Replaces a file with the data. Returns 0; -1 when it cannot be made; -2 when writing fails. The old content
/// survives a failure.
[[nodiscard]] int Buffer_WriteToFile(const Buffer& buffer, std::string_view path);
