#pragma once

#include "Libs/Bytes.h"

#include <cstring>

/// Zeroes key material, in a way that the compiler may not optimise away.
inline void Wipe(MutableBytes secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
}

/// Room for key material. It starts as zeros and ends as zeros, whichever way its scope is left.
template <size_t Size>
struct Secret : std::array<uint8_t, Size> {
    Secret() : std::array<uint8_t, Size>{} {}
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    ~Secret() { Wipe(*this); }
};
