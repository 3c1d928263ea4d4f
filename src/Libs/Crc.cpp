#include "Libs/Crc.h"

namespace {

template <class Register>
using CrcTable = std::array<Register, 256>;

template <class Register>
consteval CrcTable<Register> MakeReflectedTable(Register polynomial)
{
    CrcTable<Register> table{};
    for (size_t byte = 0; byte < table.size(); ++byte) {
        auto crc = static_cast<Register>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<Register>((crc >> 1) ^ (crc & 1 ? polynomial : 0));
        table[byte] = crc;
    }
    return table;
}

constexpr auto crc16_table = MakeReflectedTable<uint16_t>(0x8408);
constexpr auto crc32_table = MakeReflectedTable<uint32_t>(0xEDB88320);

template <class Register>
Register Advance(const CrcTable<Register>& table, Register crc, Bytes bytes)
{
    for (const uint8_t byte : bytes)
        crc = static_cast<Register>((crc >> 8) ^ table[(crc ^ byte) & 0xFF]);
    return crc;
}

} // namespace

uint16_t crc16(uint16_t initial, Bytes bytes)
{
    return static_cast<uint16_t>(initial & ~Advance(crc16_table, initial, bytes));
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
    return ~Advance(crc32_table, ~initial, bytes);
}
