#pragma once

#include "Libs/Bytes.h"

#include <optional>

// PKCS #7: the last block ends in n bytes of the value n, and n is at least 1.

/// Pads `block` behind its first `used` bytes, which are fewer than all.
inline void Padding_Add(MutableBytes block, size_t used)
{
    std::ranges::fill(block.subspan(used), static_cast<uint8_t>(block.size() - used));
}

/// What stands before the padding; nothing when that is not valid.
inline std::optional<Bytes> Padding_Strip(Bytes block)
{
    const uint8_t count = block.back();
    if (count == 0 || count > block.size() || std::ranges::count(block.last(count), count) != count)
        return std::nullopt;
    return block.first(block.size() - count);
}
