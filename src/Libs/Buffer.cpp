#include "Libs/Buffer.h"

#include "Libs/FileReplace.h"
#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "Libs/MD5.h"
#include "Libs/Memory.h"
#include "Libs/WAllocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

/// The one place that moves the positions, so that pointers and sizes always agree.
void Place(Buffer& buffer, uint64_t readAddress, uint64_t dataSize)
{
    buffer.m_DataSize = static_cast<uint32_t>(dataSize);
    buffer.m_BytesLeft = static_cast<uint32_t>(dataSize - readAddress);
    buffer.m_WritePtr = buffer.m_Buffer + buffer.m_DataSize;
    buffer.m_ReadPtr = buffer.m_WritePtr - buffer.m_BytesLeft;
}

void Lengthen(Buffer& buffer, uint64_t count)
{
    Place(buffer, Buffer_GetReadAddress(buffer), buffer.m_DataSize + count);
}

void Consume(Buffer& buffer, uint64_t count)
{
    Place(buffer, Buffer_GetReadAddress(buffer) + count, buffer.m_DataSize);
}

/// Makes sure of `count` bytes at `offset`. Returns 0; -1 when full and not expandable; -2 when growth fails.
int MakeRoom(Buffer& buffer, uint64_t offset, uint64_t count)
{
    if (offset <= buffer.m_BufferSize && count <= buffer.m_BufferSize - offset)
        return 0;
    if (!buffer.m_Expandable)
        return -1;
    if (offset > Buffer::kMaxSize || count > Buffer::kMaxSize)
        return -2;
    const uint64_t missing = offset + count - buffer.m_BufferSize;
    return Buffer_Expand(buffer, std::max(count, missing)) == 0 ? 0 : -2;
}

/// Copies `bytes` to `offset`, with `zeros` zero bytes behind them. Returns as `MakeRoom`.
int Store(Buffer& buffer, uint64_t offset, Bytes bytes, size_t zeros)
{
    // A source inside the buffer moves with it when it grows.
    const uintptr_t sourceOffset =
        reinterpret_cast<uintptr_t>(bytes.data()) - reinterpret_cast<uintptr_t>(buffer.m_Buffer);
    const bool sourceIsInside = sourceOffset < buffer.m_BufferSize;

    if (const int result = MakeRoom(buffer, offset, uint64_t{bytes.size()} + zeros); result != 0)
        return result;

    uint8_t* target = buffer.m_Buffer + offset;
    if (!bytes.empty())
        std::memmove(target, sourceIsInside ? buffer.m_Buffer + sourceOffset : bytes.data(), bytes.size());
    Memory_SetZero({target + bytes.size(), zeros});
    return 0;
}

int Append(Buffer& buffer, Bytes bytes, size_t zeros)
{
    const size_t count = bytes.size() + zeros;
    const int result = Store(buffer, buffer.m_DataSize, bytes, zeros);
    if (result == 0)
        Lengthen(buffer, count);
    if (result == -1)
        wrintf("Buffer_AddBuffer ERROR!(%p): _Buffer->m_DataSize = %u, _Size = %u, _Buffer->m_BufferSize = %u\r\n",
               static_cast<void*>(&buffer), buffer.m_DataSize, static_cast<unsigned>(count), buffer.m_BufferSize);
    return result;
}

int Overwrite(Buffer& buffer, uint64_t offset, Bytes bytes, size_t zeros)
{
    return Store(buffer, offset, bytes, zeros) == 0 ? static_cast<int>(bytes.size() + zeros) : -1;
}

/// Returns the length of the whole text, whether or not it fits; negative on a format error.
int FormatIntoRoom(Buffer& buffer, const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(reinterpret_cast<char*>(buffer.m_WritePtr), buffer.Room().size(), format, copy);
    va_end(copy);
    return length;
}

int AppendFormatted(Buffer& buffer, const char* format, va_list arguments)
{
    const int length = FormatIntoRoom(buffer, format, arguments);
    if (length < 0)
        return -1;

    const size_t withNul = static_cast<size_t>(length) + 1;
    if (withNul > buffer.Room().size()) {
        if (!buffer.m_Expandable)
            return -2;
        if (Buffer_Expand(buffer, withNul) != 0)
            return -3;
        if (FormatIntoRoom(buffer, format, arguments) != length)
            return -4;
    }
    Lengthen(buffer, length);
    return length;
}

bool AppendFile(Buffer& buffer, File& file, int64_t size)
{
    std::array<uint8_t, 255> piece{};
    while (size > 0) {
        const int count = File_Read(file, piece);
        if (count <= 0)
            return false;
        if (const int result = Buffer_AddBuffer(buffer, Bytes(piece).first(count)); result != 0) {
            std::printf("Buffer_AddBuffer: %i\r\n", result);
            return false;
        }
        size -= count;
    }
    return true;
}

} // namespace

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    const BufferState taken = std::exchange<BufferState>(other, {});
    Buffer_Free(*this);
    BufferState::operator=(taken);
    return *this;
}

Buffer::~Buffer()
{
    Buffer_Free(*this);
}

int Buffer_Allocate(Buffer& buffer, size_t size, bool expandable)
{
    buffer = {};
    buffer.m_Expandable = expandable;
    if (size == 0)
        return 0;
    if (size <= Buffer::kMaxSize)
        buffer.m_Buffer = static_cast<uint8_t*>(WAllocator_Calloc(size));
    if (!buffer.m_Buffer)
        return -1;
    buffer.m_BufferSize = static_cast<uint32_t>(size);
    Buffer_Reset(buffer);
    return 0;
}

int Buffer_Set(Buffer& buffer, MutableBytes memory)
{
    if (!memory.data())
        return -2;
    buffer = {};
    buffer.m_Buffer = memory.data();
    buffer.m_BufferSize = static_cast<uint32_t>(std::min<size_t>(memory.size(), Buffer::kMaxSize));
    buffer.m_ExpandSize = 0;
    buffer.m_Allocated = false;
    buffer.m_Expandable = false;
    Buffer_Reset(buffer);
    return 0;
}

void Buffer_Free(Buffer& buffer)
{
    if (buffer.m_Allocated)
        WAllocator_Free(buffer.m_Buffer);
    buffer.m_Buffer = nullptr;
    buffer.m_BufferSize = 0;
    Buffer_Reset(buffer);
}

void Buffer_Reset(Buffer& buffer)
{
    Place(buffer, 0, 0);
}

void Buffer_SetExandSize(Buffer& buffer, uint32_t size)
{
    buffer.m_ExpandSize = size;
}

int Buffer_Expand(Buffer& buffer, uint64_t requested)
{
    if (!buffer.m_Allocated) {
        std::puts("WARNING! Trying to expand a non-expandable buffer!!!\r");
        return -2;
    }
    const uint64_t step = std::max<uint64_t>(requested, buffer.m_ExpandSize);
    if (step > Buffer::kMaxSize - buffer.m_BufferSize)
        return -1;

    // The whole block is carried over, since writes at an offset may lie behind the data.
    const uint32_t oldSize = buffer.m_BufferSize;
    const auto newSize = static_cast<uint32_t>(oldSize + step);
    void* block = buffer.m_Buffer;
    if (WAllocator_Realloc(block, oldSize, newSize) != 0)
        return -1;

    buffer.m_Buffer = static_cast<uint8_t*>(block);
    buffer.m_BufferSize = newSize;
    Memory_SetZero({buffer.m_Buffer + oldSize, newSize - oldSize});
    Place(buffer, Buffer_GetReadAddress(buffer), buffer.m_DataSize);
    return 0;
}

int Buffer_ExpandTo(Buffer& buffer, uint64_t capacity)
{
    return capacity > buffer.m_BufferSize ? Buffer_Expand(buffer, capacity - buffer.m_BufferSize) : 0;
}

int Buffer_ValidateSize(Buffer& buffer, uint64_t offset, uint64_t count)
{
    return MakeRoom(buffer, offset, count) == 0 ? 0 : -1;
}

int Buffer_AddBuffer(Buffer& buffer, Bytes bytes)
{
    return Append(buffer, bytes, 0);
}

int Buffer_AddBuffer_Debug(Buffer& buffer, Bytes bytes, const char* /*caller*/)
{
    return Buffer_AddBuffer(buffer, bytes);
}

int Buffer_AddString(Buffer& buffer, std::string_view text)
{
    return Append(buffer, AsBytes(text), 1);
}

int Buffer_AddString_Debug(Buffer& buffer, std::string_view text, const char* /*caller*/)
{
    return Buffer_AddString(buffer, text);
}

size_t Buffer_AddBufferFill(Buffer& buffer, Bytes bytes)
{
    const Bytes fitting = bytes.first(std::min(bytes.size(), buffer.Room().size()));
    Append(buffer, fitting, 0);
    return fitting.size();
}

int Buffer_Addsprintf(Buffer& buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = AppendFormatted(buffer, format, arguments);
    va_end(arguments);
    return result;
}

int Buffer_ForwardWrite(Buffer& buffer, uint64_t count)
{
    if (count > buffer.Room().size())
        return -1;
    Lengthen(buffer, count);
    return 0;
}

int Buffer_PushDataForward(Buffer& buffer, uint64_t count)
{
    if (const int result = MakeRoom(buffer, buffer.m_DataSize, count); result != 0)
        return result;
    std::copy_backward(buffer.m_Buffer, buffer.m_WritePtr, buffer.m_WritePtr + count);
    std::fill_n(buffer.m_Buffer, count, uint8_t{0});
    Lengthen(buffer, count);
    return 0;
}

uint32_t Buffer_GetWriteAddress(const Buffer& buffer)
{
    return buffer.m_DataSize;
}

int Buffer_WriteBuffer(Buffer& buffer, uint64_t offset, Bytes bytes)
{
    return Overwrite(buffer, offset, bytes, 0);
}

int Buffer_WriteString(Buffer& buffer, uint64_t offset, std::string_view text)
{
    return Overwrite(buffer, offset, AsBytes(text), 1);
}

std::optional<Bytes> Buffer_Take(Buffer& buffer, uint64_t count)
{
    if (count > buffer.m_BytesLeft)
        return std::nullopt;
    const Bytes taken = buffer.Unread().first(static_cast<size_t>(count));
    Consume(buffer, count);
    return taken;
}

size_t Buffer_ReadBuffer(Buffer& buffer, MutableBytes out)
{
    return Memory_Copy(out, *Buffer_Take(buffer, std::min<size_t>(out.size(), buffer.m_BytesLeft)));
}

int Buffer_ReadString(Buffer& buffer, std::string_view& text)
{
    text = AsTextUpToNul(buffer.Unread());
    Consume(buffer, text.size());
    if (Buffer_ForwardRead(buffer, 1) == 0)
        return 0;
    text = {};
    return 1;
}

int Buffer_ReadStringBuffer(Buffer& buffer, std::span<char> out)
{
    if (out.empty())
        return 1;
    const size_t length = AsTextUpToNul(buffer.Unread()).copy(out.data(), out.size() - 1);
    out[length] = '\0';

    const bool whole = length < buffer.m_BytesLeft && buffer.Unread()[length] == 0;
    Consume(buffer, whole ? length + 1 : length);
    return whole ? 0 : 1;
}

int Buffer_Shorten(Buffer& buffer, uint64_t size)
{
    if (size > buffer.m_DataSize)
        return -1;
    Place(buffer, std::min<uint64_t>(Buffer_GetReadAddress(buffer), size), size);
    return 0;
}

int Buffer_ForwardRead(Buffer& buffer, uint64_t count)
{
    return Buffer_Take(buffer, count) ? 0 : 1;
}

int Buffer_ReverseRead(Buffer& buffer, uint64_t count)
{
    const uint64_t address = Buffer_GetReadAddress(buffer);
    Buffer_SetReadAddress(buffer, address - std::min(address, count));
    return 0;
}

void Buffer_ResetRead(Buffer& buffer)
{
    Buffer_SetReadAddress(buffer, 0);
}

const uint8_t* Buffer_GetReadPtr(const Buffer& buffer)
{
    return buffer.m_ReadPtr;
}

uint32_t Buffer_GetReadAddress(const Buffer& buffer)
{
    return buffer.m_DataSize - buffer.m_BytesLeft;
}

int Buffer_SetReadPtr(Buffer& buffer, const uint8_t* position)
{
    const void* wanted = position;
    const void* start = buffer.m_Buffer;
    const void* end = buffer.m_WritePtr;

    if (wanted < start) {
        std::puts("_Ptr < _Buffer->m_Buffer!\r");
        std::printf("_Ptr: %p, m_Buffer: %p\r\n", wanted, start);
        return -1;
    }
    if (wanted > end && buffer.m_DataSize == 0)
        return -3;
    if (wanted > end) {
        std::puts("_Ptr > _Buffer->m_Buffer + _Buffer->m_DataSize!\r");
        std::printf("_Ptr: %p, m_Buffer: %p, m_DataSize: %u, added: %p, m_BytesLeft: %u\r\n", wanted, start,
                    buffer.m_DataSize, end, buffer.m_BytesLeft);
        return -2;
    }
    Buffer_SetReadAddress(buffer, position - buffer.m_Buffer);
    return 0;
}

void Buffer_SetReadAddress(Buffer& buffer, uint64_t offset)
{
    Place(buffer, std::min<uint64_t>(offset, buffer.m_DataSize), buffer.m_DataSize);
}

const uint8_t* Buffer_FindString(Buffer& buffer, std::string_view text)
{
    const size_t distance = AsText(buffer.Unread()).find(text);
    if (distance == std::string_view::npos)
        return nullptr;
    Consume(buffer, distance);
    return buffer.m_ReadPtr;
}

void Buffer_GetHash(const Buffer& buffer, std::span<uint8_t, 16> digest)
{
    Memory_Copy(digest, MD5_Hash(buffer.Data()));
}

void Buffer_Print(const Buffer& buffer)
{
    hex_printf(buffer.Data());
}

bool Buffer_EndsWith(const Buffer& buffer, Bytes ending)
{
    std::printf("Buffer_EndsWith: _Buffer->m_DataSize: %u, _Size: %u\r\n", buffer.m_DataSize,
                static_cast<unsigned>(ending.size()));
    if (buffer.m_DataSize < ending.size()) {
        std::puts("Buffer_EndsWith: _Buffer->m_DataSize < _Size\r");
        return false;
    }
    const Bytes tail = buffer.Data().last(ending.size());
    hex_printf2("Tail", tail);
    hex_printf2("Ending", ending);
    return std::ranges::equal(tail, ending);
}

int Buffer_ReadFromFile(Buffer& buffer, std::string_view path)
{
    wrintf("Buffer_ReadFromFile(%.*s): %u\r\n", PRINTF_VIEW(path), buffer.m_DataSize);
    File file = File_TryOpen(path, "r+b");
    if (!file)
        return -1;
    const int64_t size = File_GetSize(file);
    wrintf("bytesToRead: %i", static_cast<int>(size));

    const uint32_t oldSize = buffer.m_DataSize;
    if (size < 0 || !AppendFile(buffer, file, size)) {
        Place(buffer, Buffer_GetReadAddress(buffer), oldSize);
        return -3;
    }
    return File_Close(file) == 0 ? 0 : -2;
}

int Buffer_WriteToFile(const Buffer& buffer, std::string_view path)
{
    return SaveResult_ToCode(File_Replace(path, buffer.Data()), -1, -2);
}
