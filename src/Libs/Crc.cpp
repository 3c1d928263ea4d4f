#include "Libs/Crc.h"

namespace {

constexpr auto crc32_table = MakeReflectedTable<uint32_t>(0xEDB88320);

} // namespace

constinit const CrcTable<uint16_t> crc16_table = MakeReflectedTable<uint16_t>(0x8408);

uint16_t crc16(uint16_t initial, Bytes bytes)
{
    return static_cast<uint16_t>(initial & ~CrcTable_Advance(crc16_table, initial, bytes));
}

uint16_t crc16_no_table(uint16_t initial, Bytes bytes)
{
    uint16_t crc = initial;
    for (const uint8_t byte : bytes) {
        unsigned x = (crc >> 8) ^ byte;
        x ^= x >> 4;
        crc = static_cast<uint16_t>((crc << 8) ^ (x << 12) ^ (x << 5) ^ x);
    }
    return crc;
}

uint32_t crc32(uint32_t initial, Bytes bytes)
{
    return ~CrcTable_Advance(crc32_table, ~initial, bytes);
}
