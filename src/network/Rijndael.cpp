/*
 * Implements the AES block cipher on blocks of 16 bytes, with tables computed at compile time.
 * Encrypting and decrypting share `RunCipher` and differ only in the `Direction` and the key
 * schedule they pass to it. A caller first expands the key with the setup for its direction, then
 * passes that schedule and the returned number of rounds with each block.
 */
#include "network/Rijndael.h"

// A word is one column of the state, with row 0 in its top byte.

namespace {

constexpr size_t kColumns = 4;
constexpr size_t kRows = 4;

using SBox = std::array<uint8_t, 256>;
using State = std::array<uint32_t, kColumns>;

/// The product in GF(2^8), modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1)
            product ^= a;
        // Doubles `a`; a bit pushed out at the top is replaced by the rest of the polynomial, so
        // 0x80 becomes 0x1B.
        a = static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1B : 0));
    }
    return product;
}

/// Each byte's inverse in the field, put through the affine transformation.
constexpr SBox MakeSBox()
{
    // The powers of 3 run through all 255 non-zero values before they return to 1. Multiplying
    // `inverse` by the inverse of 3 at each step keeps the two reciprocal, so no search is needed.
    // For `value` 1 the entry is 0x1F ^ 0x63 = 0x7C.
    constexpr uint8_t kGenerator = 3, kGeneratorInverse = 0xF6, kOffset = 0x63;
    SBox box = {kOffset}; // Zero stands for its own inverse.
    uint8_t value = 1, inverse = 1;
    do {
        box[value] = inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^ std::rotl(inverse, 3) ^
                     std::rotl(inverse, 4) ^ kOffset;
        value = Multiply(value, kGenerator);
        inverse = Multiply(inverse, kGeneratorInverse);
    } while (value != 1);
    return box;
}

constexpr SBox Inverted(const SBox& box)
{
    SBox inverse{};
    for (size_t i = 0; i < box.size(); ++i)
        inverse[box[i]] = static_cast<uint8_t>(i);
    return inverse;
}

/// All that sets encrypting and decrypting apart.
struct Direction {
    SBox box;
    size_t shift; ///< ShiftRows takes row r from the column r times this far to the right.

    /// SubBytes and MixColumns of a byte in row 0. The other rows' tables are this one rotated, which saves 3 KiB.
    std::array<uint32_t, 256> table{};

    // `mix` is the first column of the MixColumns matrix, row 0 first. For forward entry 0 the box
    // gives 0x63, and the factors 2, 1, 1, 3 make 0xC66363A5.
    constexpr Direction(const SBox& substitution, size_t rowShift, std::array<uint8_t, kRows> mix)
        : box(substitution), shift(rowShift)
    {
        for (size_t i = 0; i < table.size(); ++i)
            for (const uint8_t factor : mix)
                table[i] = table[i] << 8 | Multiply(box[i], factor);
    }
};

constexpr Direction kForward(MakeSBox(), 1, {0x02, 0x01, 0x01, 0x03});
// Three columns to the right, modulo four, is one to the left, which undoes the forward shift.
constexpr Direction kInverse(Inverted(kForward.box), kColumns - 1, {0x0E, 0x09, 0x0D, 0x0B});

constexpr uint32_t RowMask(size_t row)
{
    return 0xFF000000u >> 8 * row;
}

uint32_t Substitute(const Direction& direction, uint32_t column)
{
    uint32_t result = 0;
    for (const uint8_t byte : ToBigEndian(column))
        result = result << 8 | direction.box[byte];
    return result;
}

uint32_t SubstituteAndMix(const Direction& direction, uint32_t column)
{
    const auto bytes = ToBigEndian(column);
    uint32_t result = 0;
    // Each matrix column is the one before it moved down a row, so rotating the entry by 8 bits
    // per row gives the table for that row.
    for (size_t row = 0; row < kRows; ++row)
        result ^= std::rotr(direction.table[bytes[row]], static_cast<int>(8 * row));
    return result;
}

State ShiftRows(const Direction& direction, const State& state)
{
    State shifted{};
    // Forward, row 2 of column 3 comes from column (3 + 2) % 4 = 1. The result is a new state
    // because each old column feeds all four new ones.
    for (size_t column = 0; column < kColumns; ++column)
        for (size_t row = 0; row < kRows; ++row)
            shifted[column] |= state[(column + row * direction.shift) % kColumns] & RowMask(row);
    return shifted;
}

// Uses 4 * (rounds + 1) schedule words in order: four before the first round, then four in each.
// The last round stands apart because it has no MixColumns. `in` is read completely before `out`
// is written, so both may be the same block.
void RunCipher(const Direction& direction, const RijndaelSchedule& schedule, int rounds, RijndaelInput in,
               RijndaelOutput out)
{
    auto roundKey = schedule.begin();
    State state;
    ByteReader reader(in);
    for (uint32_t& column : state)
        column = reader.Read<uint32_t>() ^ *roundKey++;

    for (int round = 1; round < rounds; ++round) {
        state = ShiftRows(direction, state);
        for (uint32_t& column : state)
            column = SubstituteAndMix(direction, column) ^ *roundKey++;
    }

    ByteWriter writer(out);
    for (const uint32_t column : ShiftRows(direction, state))
        writer.Write<uint32_t>(Substitute(direction, column) ^ *roundKey++);
}

} // namespace

int rijndaelKeySetupEnc(RijndaelSchedule& schedule, Bytes key)
{
    // Any other length returns 0 and leaves the schedule untouched.
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        return 0;

    const size_t keyWords = key.size() / 4;
    // 16, 24 and 32 bytes give 10, 12 and 14 rounds, thus 44, 52 and 60 schedule words.
    const size_t rounds = keyWords + 6;
    for (size_t i = 0; i < keyWords; ++i)
        schedule[i] = FromBytes<uint32_t>(key.subspan(4 * i));

    uint8_t roundConstant = 1;
    for (size_t i = keyWords; i < kColumns * (rounds + 1); ++i) {
        uint32_t word = schedule[i - 1];
        if (i % keyWords == 0) {
            word = Substitute(kForward, std::rotl(word, 8)) ^ uint32_t { roundConstant } << 24;
            roundConstant = Multiply(roundConstant, 2);
        } else if (keyWords == 8 && i % keyWords == 4) {
            // Only a key of 32 bytes has this extra substitution, halfway through each group of
            // eight words, with neither rotation nor constant.
            word = Substitute(kForward, word);
        }
        schedule[i] = schedule[i - keyWords] ^ word;
    }
    return static_cast<int>(rounds);
}

// Puts the round keys in reverse order, the words within each staying as they are. `RunCipher`
// mixes before it adds the key, so the inner keys must go through the inverse MixColumns as well;
// the first and last meet no mixing and stay plain. With a wrong key length `rounds` is 0, neither
// loop runs, and 0 is returned.
int rijndaelKeySetupDec(RijndaelSchedule& schedule, Bytes key)
{
    const int rounds = rijndaelKeySetupEnc(schedule, key);
    const size_t lastKey = kColumns * rounds;
    for (size_t front = 0, back = lastKey; front < back; front += kColumns, back -= kColumns)
        std::swap_ranges(&schedule[front], &schedule[front + kColumns], &schedule[back]);

    // The forward substitution cancels the one in the table, which leaves the inverse MixColumns alone.
    for (size_t i = kColumns; i < lastKey; ++i)
        schedule[i] = SubstituteAndMix(kInverse, Substitute(kForward, schedule[i]));
    return rounds;
}

void rijndaelEncrypt(const RijndaelSchedule& schedule, int rounds, RijndaelInput in, RijndaelOutput out)
{
    RunCipher(kForward, schedule, rounds, in, out);
}

void rijndaelDecrypt(const RijndaelSchedule& schedule, int rounds, RijndaelInput in, RijndaelOutput out)
{
    // Needs the schedule of `rijndaelKeySetupDec`; the encrypting one has another order and
    // unmixed keys.
    RunCipher(kInverse, schedule, rounds, in, out);
}

void xor16(RijndaelOutput out, RijndaelInput a, RijndaelInput b)
{
    // Works byte by byte, so `out` may be the same block as `a` or `b`.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] ^ b[i];
}
