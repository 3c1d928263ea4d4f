#pragma once

#include <array>
#include <cerrno>
#include <string_view>

/// Every path is shorter than this.
inline constexpr size_t kPathSize = 1024;

/// A path as a terminated text, for a system call. One that is too long or holds a NUL would name another file if it
/// were cut, so it is refused: the object tests false and `errno` says why.
class SystemPath {
public:
    explicit SystemPath(std::string_view path)
        : valid(path.size() < kPathSize && path.find('\0') == std::string_view::npos)
    {
        if (!valid)
            errno = path.size() < kPathSize ? EINVAL : ENAMETOOLONG;
        text[valid ? path.copy(text.data(), path.size()) : 0] = '\0';
    }

    explicit operator bool() const { return valid; }

    /// Empty when refused.
    const char* CString() const { return text.data(); }

private:
    bool valid;
    std::array<char, kPathSize> text;
};
