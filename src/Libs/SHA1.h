#pragma once

#include "Libs/DigestBlocks.h"

using SHA1Digest = std::array<uint8_t, 20>;

/// A SHA-1 (FIPS 180-1) under way, for the websocket handshake. A new record is ready for `SHA1Input`.
struct SHA1Context {
    /// The result, as numbers, once `SHA1Result` has succeeded.
    std::array<uint32_t, 5> digest = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    DigestBlocks blocks;
    bool computed = false;
    bool corrupted = false;
};

void SHA1Reset(SHA1Context& context);

/// Bytes that come after `SHA1Result`, or that overflow the 64-bit count of bits, corrupt the context.
void SHA1Input(SHA1Context& context, Bytes bytes);

/// Finishes the digest, once. False for a corrupted context.
[[nodiscard]] bool SHA1Result(SHA1Context& context);

/// Puts the words of the digest into network byte order, in place.
void SHA1Reverse(SHA1Context& context);

/// The digest of `bytes` in one step, as big-endian bytes.
SHA1Digest SHA1Hash(Bytes bytes);
