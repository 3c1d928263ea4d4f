/*
 * Computes MD5 digests, either piece by piece or in one call. The context carries four state words
 * and a `DigestBlocks`, which hands blocks to `Compress`; `MD5_Final` has it finish the message,
 * then reads the digest out of the state. The sine table is worked out at compile time. The
 * one-call functions run the same steps on a local context, and the text forms turn the result
 * into hex.
 */
#include "Libs/MD5.h"

#include "Libs/Hex.h"

#include <numbers>
#include <string.h>

namespace {

constexpr size_t kSteps = 64;
constexpr size_t kStepsPerRound = 16;
constexpr uint8_t kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

/// |sin x| for x >= 0, by its power series: `std::sin` is not constexpr.
constexpr double AbsoluteSine(double x)
{
    // |sin x| repeats every pi, so this keeps the value and leaves a small x, for which the 20
    // terms below are enough.
    while (x > std::numbers::pi)
        x -= std::numbers::pi;
    double sum = 0;
    double term = x;
    for (int power = 1; power < 40; power += 2) {
        sum += term;
        term *= -x * x / ((power + 1) * (power + 2));
    }
    return sum;
}

constexpr auto kSines = [] {
    std::array<uint32_t, kSteps> table{};
    for (unsigned step = 0; step < kSteps; ++step)
        table[step] = static_cast<uint32_t>(AbsoluteSine(step + 1) * 0x1p32);
    return table;
}();

/// The round's function of three state words, plus the word of the block that this step takes.
uint32_t Mix(size_t step, uint32_t b, uint32_t c, uint32_t d, Bytes block)
{
    const auto word = [block](size_t index) {
        return FromBytes<uint32_t, std::endian::little>(block.subspan(index % 16 * sizeof(uint32_t)));
    };
    // The step runs through all 64 values, but `word` takes its index modulo 16: step 17 reads
    // word 86 % 16 = 6.
    switch (step / kStepsPerRound) {
    case 0:
        return ((b & c) | (~b & d)) + word(step);
    case 1:
        return ((d & b) | (~d & c)) + word(5 * step + 1);
    case 2:
        return (b ^ c ^ d) + word(3 * step + 5);
    default:
        return (c ^ (b | ~d)) + word(7 * step);
    }
}

void Compress(std::array<uint32_t, 4>& state, Bytes block)
{
    // These are copies: `state` must keep the old values until they are added at the end.
    auto [a, b, c, d] = state;
    for (size_t step = 0; step < kSteps; ++step) {
        const uint32_t sum = a + Mix(step, b, c, d, block) + kSines[step];
        a = d;
        d = c;
        c = b;
        b += std::rotl(sum, kRotations[step / kStepsPerRound][step % 4]);
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

} // namespace

void MD5_Init(MD5Context& context)
{
    context = {};
}

void MD5_Update(MD5Context& context, Bytes bytes)
{
    context.blocks.Add(bytes, [&](Bytes block) { Compress(context.state, block); });
}

void MD5_Final(std::span<uint8_t, kMD5Size> out, MD5Context& context)
{
    context.blocks.Finish(std::endian::little, [&](Bytes block) { Compress(context.state, block); });
    // Low byte first: byte 5 is bits 8 to 15 of word 1.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(context.state[i / 4] >> 8 * (i % 4));
    // Once inlined into `MD5_Hash`, a plain `memset` of the dying context could be dropped.
    explicit_bzero(&context, sizeof context);
}

MD5Digest MD5_Hash(Bytes bytes)
{
    MD5Context context;
    MD5_Update(context, bytes);
    MD5Digest digest;
    MD5_Final(digest, context);
    return digest;
}

const char* MD5_HashToString(Bytes bytes)
{
    return hex_toString(MD5_Hash(bytes), g_MD5_String);
}

const char* MD5_HashToStringBuffer(Bytes bytes, std::span<char> out)
{
    // Hashed before `out` is cleared, so `bytes` may lie inside `out`.
    const MD5Digest digest = MD5_Hash(bytes);
    std::ranges::fill(out, '\0');
    return hex_toString(digest, out);
}
