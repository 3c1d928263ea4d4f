#pragma once

#include <unistd.h>

#include <utility>

/// Sole owner of a file descriptor: a file, a folder, a serial line or a socket.
/// Open with O_CLOEXEC or SOCK_CLOEXEC, so that a restart of the program inherits nothing.
class Descriptor {
public:
    static constexpr int kNone = -1;

    constexpr Descriptor() = default;

    /// Takes the result of `open`, `socket` or `accept` as it comes: a failure gives a closed descriptor.
    explicit constexpr Descriptor(int opened) : number(opened) {}

    Descriptor(Descriptor&& other) noexcept : number(other.Release()) {}

    Descriptor& operator=(Descriptor&& other) noexcept
    {
        const int taken = other.Release();
        Close();
        number = taken;
        return *this;
    }

    ~Descriptor() { Close(); }

    /// For system calls; `kNone` while closed.
    constexpr int Get() const { return number; }
    explicit constexpr operator bool() const { return number >= 0; }

    /// Hands the descriptor over to another owner.
    constexpr int Release() { return std::exchange(number, kNone); }

    void Close()
    {
        if (*this)
            close(Release());
    }

private:
    int number = kNone;
};

/// Lets the process hold `count` descriptors at once; a higher limit stays. Returns 0; -1 when it lacks the right, and
/// it may then hold as many as its hard limit allows.
[[nodiscard]] int Descriptor_RaiseLimit(unsigned count);
