#pragma once

#include "Libs/Bytes.h"

// The table of CRC-16/MODBUS: the low and the high byte of each entry.
extern const std::array<uint8_t, 256> ModbusRTUCRC_LOW;
extern const std::array<uint8_t, 256> ModbusRTUCRC_HIGH;

/// CRC-16/MODBUS. A frame carries it low byte first.
uint16_t ModbusRTUCRC_Calculate(Bytes bytes);
