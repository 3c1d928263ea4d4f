#pragma once

#include "Libs/Bytes.h"

// Pseudo-random numbers, seeded from the steady clock at first use. They can be guessed: keys, salts and challenges
// come from `arc4random_buf`.

/// From `min` up to, but not including, `max`; `min` when they are equal.
uint16_t getRandomUInt16(uint16_t min, uint16_t max);
uint8_t getRandomUInt8(uint8_t min, uint8_t max);

/// Between `min` and `max`; 0 when `max` is less than `min`.
float getRandomFloat(float min, float max);

/// Returns 0.
int Random_Buffer(MutableBytes out);

/// Fills `out` from random uuids, 15 bytes of each.
void generateRandom(MutableBytes out);

/// Eight bytes mixed from the steady clock and two random numbers.
void GenerateUniqueID(std::span<uint8_t, 8> out);
