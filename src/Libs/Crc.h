#pragma once

#include "Libs/Bytes.h"

/// The reflected CRC with the polynomial 0x8408; CRC-16/X-25 when `initial` is 0xFFFF.
/// The result is `initial` AND NOT the register, where others use XOR. Key files and board memory rely on that, and
/// it means that a result cannot be passed back in to go on.
uint16_t crc16(uint16_t initial, Bytes bytes);

/// The unreflected CRC with the polynomial 0x1021. The result is the register as it stands.
uint16_t crc16_no_table(uint16_t initial, Bytes bytes);

/// The standard CRC-32. Start with 0, or with an earlier result to go on from it.
uint32_t crc32(uint32_t initial, Bytes bytes);

// For the checksums of the field buses.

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

/// The register of a reflected CRC after `bytes`.
template <class Register>
Register CrcTable_Advance(const CrcTable<Register>& table, Register crc, Bytes bytes)
{
    for (const uint8_t byte : bytes)
        crc = static_cast<Register>((crc >> 8) ^ table[(crc ^ byte) & 0xFF]);
    return crc;
}

extern const CrcTable<uint16_t> crc16_table;
