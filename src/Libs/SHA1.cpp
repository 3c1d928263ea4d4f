/*
 * Computes SHA-1 digests, piece by piece or in one call. `SHA1Input` feeds blocks to `Compress`,
 * which updates the five words in `digest`, and `SHA1Result` finishes them; more input needs
 * `SHA1Reset` first. `SHA1Hash` does it all on a local context and adds `SHA1Reverse`, since the
 * words are plain numbers until then.
 */
#include "Libs/SHA1.h"

namespace {

constexpr size_t kSteps = 80;
constexpr size_t kStepsPerRound = 20;
constexpr uint64_t kMaxMessageSize = UINT64_MAX / 8;

/// The round's function of three state words, plus the round's constant.
uint32_t Mix(size_t step, uint32_t b, uint32_t c, uint32_t d)
{
    switch (step / kStepsPerRound) {
    case 0:
        return ((b & c) | (~b & d)) + 0x5A827999;
    case 1:
        return (b ^ c ^ d) + 0x6ED9EBA1;
    case 2:
        return ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDC;
    default:
        return (b ^ c ^ d) + 0xCA62C1D6;
    }
}

/// Stretches the 16 words of a block to one for each step.
std::array<uint32_t, kSteps> Expand(Bytes block)
{
    std::array<uint32_t, kSteps> words;
    ByteReader reader(block);
    for (size_t i = 0; i < 16; ++i)
        words[i] = reader.Read<uint32_t>();
    // Word 16, for instance, is words 13, 8, 2 and 0 combined by XOR and rotated left by one bit.
    for (size_t i = 16; i < kSteps; ++i)
        words[i] = std::rotl(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
    return words;
}

void Compress(std::array<uint32_t, 5>& state, Bytes block)
{
    const auto words = Expand(block);
    auto [a, b, c, d, e] = state;
    for (size_t step = 0; step < kSteps; ++step) {
        // Taken from the old values, so it must come before the shifting below, which starts at
        // `e` so that no word is overwritten before it is passed on.
        const uint32_t sum = std::rotl(a, 5) + Mix(step, b, c, d) + e + words[step];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = sum;
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d, state[4] + e};
}

void Finish(SHA1Context& context)
{
    context.blocks.Finish(std::endian::big, [&](Bytes block) { Compress(context.digest, block); });
    context.computed = true;
}

} // namespace

void SHA1Reset(SHA1Context& context)
{
    context = {};
}

void SHA1Input(SHA1Context& context, Bytes bytes)
{
    // Comes before the test of `computed`, so empty input after the result does not corrupt the
    // context.
    if (bytes.empty())
        return;
    // Comparing with the room left, not with a sum, avoids an overflow in the addition.
    if (context.computed || bytes.size() > kMaxMessageSize - context.blocks.Size())
        context.corrupted = true;
    if (!context.corrupted)
        context.blocks.Add(bytes, [&](Bytes block) { Compress(context.digest, block); });
}

bool SHA1Result(SHA1Context& context)
{
    if (context.corrupted)
        return false;
    // Finishing twice would pad the message again and change the digest.
    if (!context.computed)
        Finish(context);
    return true;
}

void SHA1Reverse(SHA1Context& context)
{
    // On a little-endian machine a second call would undo the first.
    for (uint32_t& word : context.digest)
        word = std::bit_cast<uint32_t>(ToBigEndian(word));
}

SHA1Digest SHA1Hash(Bytes bytes)
{
    SHA1Context context;
    SHA1Input(context, bytes);
    Finish(context);
    SHA1Reverse(context);
    return std::bit_cast<SHA1Digest>(context.digest);
}
