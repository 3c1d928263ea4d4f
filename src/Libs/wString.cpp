#include "Libs/wString.h"

#include <climits>
#include <cstdarg>
#include <cstring>

namespace {

/// Lengths are returned as `int`, some of them with 2 added.
constexpr uint64_t kMaxCapacity = INT_MAX - 2;

/// The room that is kept free beyond what is asked for.
constexpr uint64_t kMargin = 2;

/// Makes room for `count` characters behind the first `kept`. A buffer that had to go is handed to `retired`, since
/// the caller may be about to copy from it.
int Reserve(wString& string, uint32_t kept, uint64_t count, Owned<char[]>& retired)
{
    if (count > kMaxCapacity)
        return -1;
    if (string.capacity - kept >= count + kMargin)
        return 0;

    const uint64_t capacity = string.capacity + string.step * (count / string.step + 1);
    if (capacity > kMaxCapacity)
        return -1;
    Owned<char[]> larger = MakeOwnedArray<char>(static_cast<size_t>(capacity) + 1);
    if (!larger)
        return -1;

    string.View().copy(larger.get(), kept);
    retired = std::exchange(string.text, std::move(larger));
    string.capacity = static_cast<uint32_t>(capacity);
    return 0;
}

/// Makes the content its first `kept` characters, followed by `text`.
int WriteAt(wString& string, uint32_t kept, std::string_view text)
{
    if (text.empty()) {
        wString_SetLength(string, kept);
        return 0;
    }

    Owned<char[]> retired;
    if (Reserve(string, kept, text.size(), retired) != 0)
        return -1;
    memmove(&string.text[kept], text.data(), text.size());
    wString_SetLength(string, kept + text.size());
    return 0;
}

std::string_view ViewOf(const char* bytes, size_t count)
{
    return {bytes, count > 0 ? count : strlen(bytes)};
}

} // namespace

wString& wString::operator=(wString&& other) noexcept
{
    text = std::exchange(other.text, nullptr);
    capacity = std::exchange(other.capacity, 0);
    step = other.step;
    length = std::exchange(other.length, 0);
    file = std::exchange(other.file, nullptr);
    isLatin1 = std::exchange(other.isLatin1, false);
    return *this;
}

int wString_Initialize(wString& string, uint32_t capacity)
{
    if (capacity > kMaxCapacity)
        return -1;

    wString fresh;
    fresh.capacity = fresh.step = std::max<uint32_t>(capacity, 1);
    fresh.text = MakeOwnedArray<char>(fresh.capacity + 1);
    if (!fresh.text)
        return -1;
    string = std::move(fresh);
    return 0;
}

void wString_Dispose(wString& string)
{
    string = {};
}

int wString_ExtendBuffer(wString& string, size_t count)
{
    Owned<char[]> retired;
    return Reserve(string, string.length, count, retired);
}

void wString_SetLength(wString& string, size_t length)
{
    if (!string.text)
        return;
    const size_t end = std::min<size_t>(length, string.capacity);
    std::fill(&string.text[end], &string.text[std::max<size_t>(end, string.length)] + 1, '\0');
    string.length = static_cast<uint32_t>(end);
}

int wString_Append(wString& string, std::string_view text)
{
    return WriteAt(string, string.length, text);
}

int wString_Concat(wString& string, const wString& other)
{
    return wString_Append(string, other.View());
}

int wString_Set(wString& string, std::string_view text)
{
    return WriteAt(string, 0, text);
}

int wString_Append(wString& string, const char* bytes, size_t count)
{
    return bytes ? wString_Append(string, ViewOf(bytes, count)) : 0;
}

int wString_Put(wString& string, const char* text)
{
    return wString_Append(string, text, 0);
}

int wString_Set(wString& string, const char* text)
{
    return wString_SetBuffer(string, text, 0);
}

int wString_SetBuffer(wString& string, const char* bytes, size_t count)
{
    return bytes ? wString_Set(string, ViewOf(bytes, count)) : 0;
}

void wString_Clear(wString& string)
{
    std::fill_n(string.text.get(), string.capacity, '\0');
    string.length = 0;
}

void wString_TrimStart(wString& string, size_t count)
{
    const std::span characters = string.Characters();
    const size_t dropped = std::min(count, characters.size());
    std::shift_left(characters.begin(), characters.end(), static_cast<ptrdiff_t>(dropped));
    wString_TrimEnd(string, dropped);
}

void wString_TrimEnd(wString& string, size_t count)
{
    wString_SetLength(string, string.length - std::min<size_t>(count, string.length));
}

int wString_sprintf(wString& string, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int count = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (count < 0)
        return -2;
    if (wString_ExtendBuffer(string, count) != 0)
        return -1;

    va_start(arguments, format);
    vsnprintf(string.Room().data(), string.Room().size() + 1, format, arguments);
    va_end(arguments);
    wString_SetLength(string, string.length + count);
    return 0;
}
