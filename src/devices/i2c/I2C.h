#pragma once

#include "Libs/Bytes.h"

/// The master of a bit-banged I2C bus, on the two lines of Libs/PlaceHolder.h.
///
/// An address is in its 8-bit form: the device's seven bits shifted left by one. The functions set bit 0 themselves.
/// Every transfer ends with a stop condition, also one that fails.
struct I2C {
    enum class State : uint8_t { Idle, Transmitting };

    State state = State::Idle;
};

/// For a port whose `I2C_Delay` knows two speeds. A driver of a slow device clears it during its transfers.
inline bool g_I2C_SpeedFast = true;

/// Returns 0.
int I2C_Initialize(I2C& bus);
inline void I2C_Dispose() {}

// Whole transfers. Each returns 0, or which byte was not acknowledged.

/// 1 the address; 2 a data byte.
[[nodiscard]] int I2C_Write(I2C& bus, uint8_t address, Bytes data);

/// Sends the low `registerSize` bytes of `reg`, most significant first, and then the data.
/// 1 the address; 2 a register byte; 3 a data byte.
[[nodiscard]] int I2C_WriteBuffer(I2C& bus, uint8_t address, uint32_t reg, size_t registerSize, Bytes data);

/// Addresses the device for writing and, after a repeated start, for reading. 1 the first address; 3 the second.
[[nodiscard]] int I2C_Read(I2C& bus, uint8_t address, MutableBytes buffer);

/// As `I2C_Read`, with a register before the repeated start. 2 a register byte.
[[nodiscard]] int I2C_ReadBuffer(I2C& bus, uint8_t address, uint32_t reg, size_t registerSize, MutableBytes buffer);

/// For a device that wants a stop between the register and the read. 2 also while a transmission is open.
[[nodiscard]] int I2C_ReadFromReg(I2C& bus, uint8_t address, uint8_t reg, MutableBytes buffer);

// A transfer byte by byte

/// Returns 0; 1 when the address is not acknowledged; 2 while a transmission is open.
[[nodiscard]] int I2C_BeginTransmission(I2C& bus, uint8_t address, bool read);

/// Returns 0.
int I2C_EndTransmission(I2C& bus);

/// Both move eight bits and leave the acknowledge bit to the caller. `I2C_WriteByte` returns 0.
int I2C_WriteByte(I2C& bus, uint8_t byte);
uint8_t I2C_ReadByte();

// The steps on the lines. Between a start and a stop the clock rests low.

void I2C_StartCondition();
void I2C_RestartCondition();
void I2C_StopCondition();

/// One clock pulse. Returns the level of the data line during it.
bool I2C_Clock();

/// Clocks the acknowledge bit. Returns 0; 1 when the receiver did not acknowledge.
[[nodiscard]] int I2C_GetACK();

/// Half a clock period; none on lines that lead nowhere.
inline void I2C_Delay() {}
