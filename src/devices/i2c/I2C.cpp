#include "devices/i2c/I2C.h"

#include "Libs/BitHelper.h"
#include "Libs/PlaceHolder.h"

namespace {

constexpr bool kHigh = true; ///< Released: the device may still pull the line low.
constexpr bool kLow = false;

void Drive(BusLine line, bool level)
{
    g_OC_PlaceHolder_Value_INT.Set(line, level);
    I2C_Delay();
}

/// Holds the bus from a start condition to a stop condition.
struct Transaction {
    Transaction()
    {
        g_OC_PlaceHolder_Function_VOID();
        I2C_StartCondition();
    }

    ~Transaction()
    {
        I2C_StopCondition();
        g_OC_PlaceHolder_Function_VOID();
    }
};

// Each of these is true when the device acknowledged all of it.

bool Send(I2C& bus, uint8_t byte)
{
    I2C_WriteByte(bus, byte);
    return I2C_GetACK() == 0;
}

bool Send(I2C& bus, Bytes bytes)
{
    return std::ranges::all_of(bytes, [&bus](uint8_t byte) { return Send(bus, byte); });
}

bool SendAddress(I2C& bus, uint8_t address, bool read)
{
    return Send(bus, WithBit(address, 0, read));
}

bool SendRegister(I2C& bus, uint32_t reg, size_t size)
{
    const auto bytes = ToBigEndian(reg);
    return Send(bus, Bytes(bytes).last(std::min(size, bytes.size())));
}

/// The last byte is not acknowledged, which tells the device to let go of the data line.
void Receive(MutableBytes buffer)
{
    for (uint8_t& byte : buffer) {
        byte = I2C_ReadByte();
        Drive(BusLine::Data, &byte == &buffer.back() ? kHigh : kLow);
        I2C_Clock();
    }
}

} // namespace

int I2C_Initialize(I2C& bus)
{
    bus = {};
    return 0;
}

int I2C_Write(I2C& bus, uint8_t address, Bytes data)
{
    const Transaction transaction;
    if (!SendAddress(bus, address, false))
        return 1;
    return Send(bus, data) ? 0 : 2;
}

int I2C_WriteBuffer(I2C& bus, uint8_t address, uint32_t reg, size_t registerSize, Bytes data)
{
    const Transaction transaction;
    if (!SendAddress(bus, address, false))
        return 1;
    if (!SendRegister(bus, reg, registerSize))
        return 2;
    return Send(bus, data) ? 0 : 3;
}

int I2C_Read(I2C& bus, uint8_t address, MutableBytes buffer)
{
    return I2C_ReadBuffer(bus, address, 0, 0, buffer);
}

int I2C_ReadBuffer(I2C& bus, uint8_t address, uint32_t reg, size_t registerSize, MutableBytes buffer)
{
    const Transaction transaction;
    if (!SendAddress(bus, address, false))
        return 1;
    if (!SendRegister(bus, reg, registerSize))
        return 2;
    // A device that is addressed for reading drives its first bit at once, and a low one would block the stop.
    if (buffer.empty())
        return 0;
    I2C_RestartCondition();
    if (!SendAddress(bus, address, true))
        return 3;
    Receive(buffer);
    return 0;
}

int I2C_ReadFromReg(I2C& bus, uint8_t address, uint8_t reg, MutableBytes buffer)
{
    if (const int result = I2C_BeginTransmission(bus, address, false); result != 0)
        return result;
    const bool acknowledged = Send(bus, reg);
    I2C_EndTransmission(bus);
    return acknowledged ? I2C_Read(bus, address, buffer) : 2;
}

int I2C_BeginTransmission(I2C& bus, uint8_t address, bool read)
{
    if (bus.state == I2C::State::Transmitting)
        return 2;

    g_OC_PlaceHolder_Function_VOID();
    I2C_StartCondition();
    const bool acknowledged = SendAddress(bus, address, read);
    if (acknowledged)
        bus.state = I2C::State::Transmitting;
    else
        I2C_StopCondition();
    g_OC_PlaceHolder_Function_VOID();
    return acknowledged ? 0 : 1;
}

int I2C_EndTransmission(I2C& bus)
{
    I2C_StopCondition();
    bus.state = I2C::State::Idle;
    return 0;
}

int I2C_WriteByte(I2C&, uint8_t byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        Drive(BusLine::Data, BitHelper_GetBit(byte, bit));
        I2C_Clock();
    }
    Drive(BusLine::Data, kHigh);
    return 0;
}

uint8_t I2C_ReadByte()
{
    Drive(BusLine::Data, kHigh);
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; --bit)
        BitHelper_SetBit(byte, bit, I2C_Clock());
    return byte;
}

void I2C_StartCondition()
{
    Drive(BusLine::Data, kHigh);
    Drive(BusLine::Clock, kHigh);
    Drive(BusLine::Data, kLow);
    Drive(BusLine::Clock, kLow);
}

void I2C_RestartCondition()
{
    I2C_StartCondition(); // It raises the data line before the clock, so it makes no stop on the way.
}

void I2C_StopCondition()
{
    Drive(BusLine::Data, kLow);
    Drive(BusLine::Clock, kHigh);
    Drive(BusLine::Data, kHigh);
}

bool I2C_Clock()
{
    Drive(BusLine::Clock, kHigh);
    const bool level = g_OC_PlaceHolder_Value_INT.Sample(BusLine::Data);
    Drive(BusLine::Clock, kLow);
    return level;
}

int I2C_GetACK()
{
    Drive(BusLine::Data, kHigh);
    return I2C_Clock() == kLow ? 0 : 1;
}
