#include "Libs/BitHelper.h"

#include "Libs/Log.h"

void BitHelper_printfBits(Bytes bytes)
{
    for (const uint8_t byte : bytes) {
        for (unsigned bit = 0; bit < 8; ++bit)
            wrintf("%s", BitHelper_GetBit(byte, bit) ? "1" : "0");
    }
}
