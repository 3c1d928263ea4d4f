#pragma once

#include "devices/i2c/APDS9960Registers.h"
#include "devices/i2c/I2C.h"

/// The APDS-9960 sensor of proximity, colour and gestures.
///
/// It starts mute: until its user sets `readEnabled` and `writeEnabled`, nothing reaches the bus. What cannot be read
/// reads as zero. `APDS9960_Begin` and `APDS9960_readGesture` wait actively, so neither belongs in a worker's task.
struct APDS9960 {
    static constexpr uint8_t kAddress = 0x39 << 1;

    enum class Gesture : uint8_t { None, Up, Down, Left, Right };

    struct Color {
        uint16_t clear = 0;
        uint16_t red = 0;
        uint16_t green = 0;
        uint16_t blue = 0;
    };

    /// How often each direction has been seen since the last gesture.
    struct Counts {
        uint32_t gestures = 0;
        uint32_t up = 0;
        uint32_t down = 0;
        uint32_t left = 0;
        uint32_t right = 0;
    };

    I2C* bus = nullptr; ///< Borrowed.
    bool writeEnabled = false;
    bool readEnabled = false;
    uint8_t address = kAddress;
    Counts counts;
    APDS9960Shadow shadow;
};

void APDS9960_Initialize(APDS9960& sensor, I2C& bus, uint8_t address = APDS9960::kAddress);

/// Powers the sensor up, with every function off. Returns 0; 1 when no such sensor answers.
[[nodiscard]] int APDS9960_Begin(APDS9960& sensor, uint16_t integrationTimeMs, uint8_t colorGain);

/// Switches the power.
void APDS9960_enable(APDS9960& sensor, bool on);
void APDS9960_clearInterrupt(APDS9960& sensor);
void APDS9960_setLED(APDS9960& sensor, uint8_t drive, uint8_t boost);

// Colour. Gains, here and below, are the datasheet's codes 0 to 3.

void APDS9960_enableColor(APDS9960& sensor, bool on);
void APDS9960_enableColorInterrupt(APDS9960& sensor);
void APDS9960_disableColorInterrupt(APDS9960& sensor);
void APDS9960_setIntLimits(APDS9960& sensor, uint16_t low, uint16_t high);
void APDS9960_setADCIntegrationTime(APDS9960& sensor, uint16_t timeMs);
float APDS9960_getADCIntegrationTime(APDS9960& sensor);
void APDS9960_setADCGain(APDS9960& sensor, uint8_t gain);
uint8_t APDS9960_getADCGain(APDS9960& sensor);
bool APDS9960_colorDataReady(APDS9960& sensor);
APDS9960::Color APDS9960_getColorData(APDS9960& sensor);

/// In kelvin and in lux. Both stop at 0 and 65535; darkness gives 0.
uint16_t APDS9960_calculateColorTemperature(uint16_t red, uint16_t green, uint16_t blue);
uint16_t APDS9960_calculateLux(uint16_t red, uint16_t green, uint16_t blue);

// Proximity

void APDS9960_enableProximity(APDS9960& sensor, bool on);

/// Also clears the interrupts that are pending.
void APDS9960_enableProximityInterrupt(APDS9960& sensor);
void APDS9960_disableProximityInterrupt(APDS9960& sensor);

/// `persistence` stops at 7.
void APDS9960_setProximityInterruptThreshold(APDS9960& sensor, uint8_t low, uint8_t high, uint8_t persistence);
bool APDS9960_getProximityInterrupt(APDS9960& sensor);
void APDS9960_setProxGain(APDS9960& sensor, uint8_t gain);

/// The gain where it stands in its register: four times the code that was set.
uint8_t APDS9960_getProxGain(APDS9960& sensor);

/// `pulses` is held to 1 to 64.
void APDS9960_setProxPulse(APDS9960& sensor, uint8_t length, uint8_t pulses);
uint8_t APDS9960_readProximity(APDS9960& sensor);

// Gestures

void APDS9960_enableGesture(APDS9960& sensor, bool on);
void APDS9960_setGestureDimensions(APDS9960& sensor, uint8_t dimensions);
void APDS9960_setGestureFIFOThreshold(APDS9960& sensor, uint8_t threshold);
void APDS9960_setGestureGain(APDS9960& sensor, uint8_t gain);
void APDS9960_setGestureProximityThreshold(APDS9960& sensor, uint8_t threshold);
void APDS9960_setGestureOffset(APDS9960& sensor, uint8_t up, uint8_t down, uint8_t left, uint8_t right);

/// Sets the gesture mode from bit 0 and the gesture interrupt from bit 1.
void APDS9960_gconf4_set(APDS9960& sensor, uint8_t byte);
bool APDS9960_gestureValid(APDS9960& sensor);
void APDS9960_resetCounts(APDS9960& sensor);

/// Follows a hand, 30 ms to a sample, until it has crossed the sensor, has rested for 300 ms, or is gone.
APDS9960::Gesture APDS9960_readGesture(APDS9960& sensor);

// Registers

/// Both return as `I2C_ReadBuffer` and `I2C_WriteBuffer`, and 0 while that direction is not enabled.
int APDS9960_read(APDS9960& sensor, APDS9960_Register reg, MutableBytes buffer);
int APDS9960_write(APDS9960& sensor, APDS9960_Register reg, Bytes bytes);

void APDS9960_write8(APDS9960& sensor, APDS9960_Register reg, uint8_t value);
uint8_t APDS9960_read8(APDS9960& sensor, APDS9960_Register reg);

/// The high byte comes first, except for `APDS9960_read16R`.
uint16_t APDS9960_read16(APDS9960& sensor, APDS9960_Register reg);
uint16_t APDS9960_read16R(APDS9960& sensor, APDS9960_Register reg);
uint32_t APDS9960_read32(APDS9960& sensor, APDS9960_Register reg);

/// Waits actively.
void APDS9960_Delay(uint64_t ms);
