#pragma once

#include "Libs/Bytes.h"

// The AES block cipher of FIPS-197. RijndaelModes.h makes it work on longer inputs.

inline constexpr size_t kRijndaelBlockSize = 16;
inline constexpr int kRijndaelMaxRounds = 14;

using RijndaelInput = std::span<const uint8_t, kRijndaelBlockSize>;
using RijndaelOutput = std::span<uint8_t, kRijndaelBlockSize>;

/// Four words for each round, and four for the start.
using RijndaelSchedule = std::array<uint32_t, 4 * (kRijndaelMaxRounds + 1)>;

/// Returns the number of rounds: 10, 12 or 14 for a key of 16, 24 or 32 bytes; 0 for any other.
int rijndaelKeySetupEnc(RijndaelSchedule& schedule, Bytes key);
int rijndaelKeySetupDec(RijndaelSchedule& schedule, Bytes key);

/// `out` may be `in`.
void rijndaelEncrypt(const RijndaelSchedule& schedule, int rounds, RijndaelInput in, RijndaelOutput out);
void rijndaelDecrypt(const RijndaelSchedule& schedule, int rounds, RijndaelInput in, RijndaelOutput out);

/// `out` may be `a` or `b`.
void xor16(RijndaelOutput out, RijndaelInput a, RijndaelInput b);
