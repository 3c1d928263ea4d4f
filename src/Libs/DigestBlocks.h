#pragma once

#include "Libs/Bytes.h"

/// What MD5 and SHA-1 have in common: the message is cut into blocks of 64 bytes, and the last is padded.
/// `compress` is called with each block as it becomes whole.
class DigestBlocks {
public:
    static constexpr size_t kBlockSize = 64;

    void Add(Bytes bytes, auto compress)
    {
        while (!bytes.empty()) {
            const size_t count = std::min(bytes.size(), kBlockSize - Filled());
            std::copy_n(bytes.begin(), count, pending.begin() + Filled());
            bytes = bytes.subspan(count);
            size += count;
            if (Filled() == 0)
                compress(Bytes(pending));
        }
    }

    /// Ends the message with a one bit, zeros, and its length in bits in the last eight bytes of a block.
    void Finish(std::endian lengthOrder, auto compress)
    {
        static constexpr std::array<uint8_t, kBlockSize> kPadding = {0x80};

        auto length = ToBigEndian<uint64_t>(size * 8);
        if (lengthOrder == std::endian::little)
            std::ranges::reverse(length);
        Add(Bytes(kPadding).first(kBlockSize - (Filled() + length.size()) % kBlockSize), compress);
        Add(length, compress);
    }

    /// The bytes added so far.
    uint64_t Size() const { return size; }

private:
    size_t Filled() const { return static_cast<size_t>(size % kBlockSize); }

    std::array<uint8_t, kBlockSize> pending{};
    uint64_t size = 0;
};
