/*
 * Gives random numbers in a range and fills buffers with random bytes. All but `generateRandom`
 * draw from the one `std::rand` sequence of the process, through `NextRandom`, so a draw by one
 * moves it on for the others. `generateRandom` takes its bytes from fresh uuids instead.
 */
#include "Libs/Random.h"

#include "Libs/Clock.h"
#include "Libs/Uuid.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr size_t kBytesPerUuid = 15;

/// From 0 to 2^31 - 1.
int NextRandom()
{
    static bool seeded = false;
    if (!std::exchange(seeded, true))
        std::srand(static_cast<uint32_t>(SystemMonotonicMS()));
    return std::rand();
}

template <class T>
T RandomBetween(T min, T max)
{
    // Equal limits would make the modulo divide by zero. With 10 and 13, the remainder is 0 to 2
    // and the result 10 to 12.
    return min == max ? min : static_cast<T>(min + NextRandom() % (max - min));
}

} // namespace

uint16_t getRandomUInt16(uint16_t min, uint16_t max)
{
    return RandomBetween(min, max);
}

uint8_t getRandomUInt8(uint8_t min, uint8_t max)
{
    return RandomBetween(min, max);
}

float getRandomFloat(float min, float max)
{
    if (max < min)
        return 0;
    // The factor runs from 0 to 1. The largest random number rounds up to 2^31 as a float, so
    // `max` itself can come out.
    return min == max ? min : min + static_cast<float>(NextRandom()) * 0x1p-31f * (max - min);
}

int Random_Buffer(MutableBytes out)
{
    for (uint8_t& byte : out)
        byte = static_cast<uint8_t>(NextRandom());
    return 0;
}

void generateRandom(MutableBytes out)
{
    uuid source;
    for (size_t i = 0; i < out.size(); ++i) {
        // 20 bytes take two uuids: 15 bytes of the first and 5 of the second.
        if (i % kBytesPerUuid == 0)
            uuid_Generate(source);
        out[i] = source.bytes[i % kBytesPerUuid];
    }
}

void GenerateUniqueID(std::span<uint8_t, 8> out)
{
    ByteWriter writer(out);
    writer.Write<uint32_t>(static_cast<uint32_t>(SystemMonotonicMS() >> 32));
    writer.Write<uint16_t>(static_cast<uint16_t>(NextRandom()));
    writer.Write<uint16_t>(static_cast<uint16_t>(NextRandom()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(out[i] * out[out.size() - 1 - i]);
}
