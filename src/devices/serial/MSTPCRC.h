#pragma once

// The two checksums of an MS/TP frame, after Annex G of ANSI/ASHRAE Standard 135.

#include "Libs/Crc.h"

inline constexpr CrcTable<uint8_t> g_MSTPCRCTable8 = MakeReflectedTable<uint8_t>(0x81);
inline constexpr const CrcTable<uint16_t>& g_MSTPCRCTable16 = crc16_table;

inline constexpr uint8_t kMSTPHeaderCrcStart = 0xFF;
inline constexpr uint16_t kMSTPDataCrcStart = 0xFFFF;

// What a register holds after sound bytes and their checksum.
inline constexpr uint8_t kMSTPHeaderCrcResidue = 0x55;
inline constexpr uint16_t kMSTPDataCrcResidue = 0xF0B8;

// The register after one more byte.

inline uint8_t MSTPCRC_Accumulate8(uint8_t crc, uint8_t byte)
{
    return CrcTable_Advance(g_MSTPCRCTable8, crc, {&byte, 1});
}

inline uint16_t MSTPCRC_Accumulate16(uint16_t crc, uint8_t byte)
{
    return CrcTable_Advance(g_MSTPCRCTable16, crc, {&byte, 1});
}

// The checksum as it is sent: the register, complemented.

inline uint8_t MSTPCRC_Calculate8(Bytes header)
{
    return static_cast<uint8_t>(~CrcTable_Advance(g_MSTPCRCTable8, kMSTPHeaderCrcStart, header));
}

inline uint16_t MSTPCRC_Calculate16(Bytes data)
{
    return static_cast<uint16_t>(~CrcTable_Advance(g_MSTPCRCTable16, kMSTPDataCrcStart, data));
}
