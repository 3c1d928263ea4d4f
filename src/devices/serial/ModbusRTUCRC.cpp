/*
 * Computes the CRC a byte at a time from two tables made at compile time, which hold the halves of
 * each 16-bit entry.
 */
#include "devices/serial/ModbusRTUCRC.h"

#include "Libs/Crc.h"

namespace {

consteval CrcTable<uint8_t> MakeByteTable(int shift)
{
    CrcTable<uint8_t> table{};
    std::ranges::transform(MakeReflectedTable<uint16_t>(0xA001), table.begin(),
                           [&](uint16_t entry) { return static_cast<uint8_t>(entry >> shift); });
    return table;
}

} // namespace

constinit const CrcTable<uint8_t> ModbusRTUCRC_LOW = MakeByteTable(0);
constinit const CrcTable<uint8_t> ModbusRTUCRC_HIGH = MakeByteTable(8);

uint16_t ModbusRTUCRC_Calculate(Bytes bytes)
{
    uint8_t low = 0xFF;
    uint8_t high = 0xFF;
    for (const uint8_t byte : bytes) {
        // Same as crc = (crc >> 8) ^ entry[(crc ^ byte) & 0xFF], with the halves kept apart. Empty
        // input gives 0xFFFF.
        const uint8_t index = low ^ byte;
        low = high ^ ModbusRTUCRC_LOW[index];
        high = ModbusRTUCRC_HIGH[index];
    }
    return static_cast<uint16_t>(high << 8 | low);
}
