#include "devices/i2c/APDS9960.h"

#include "Libs/BitHelper.h"
#include "Libs/Clock.h"
#include "Libs/Saturate.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

using enum APDS9960_Register;
using Gesture = APDS9960::Gesture;

constexpr uint8_t kDeviceId = 0xAB;
constexpr uint64_t kPowerSettleMs = 10;
constexpr float kIntegrationCycleMs = 2.78F;
constexpr uint8_t kColorGainMask = 0x03;
constexpr uint8_t kProximityGainMask = 0x0C;
constexpr uint8_t kMaxPersistence = 7;
constexpr int kMaxPulses = 64;

constexpr uint64_t kGestureSampleMs = 30;
constexpr uint64_t kGestureTimeoutMs = 300;
constexpr int kGestureNoise = 13; ///< Opposite photodiodes that differ by no more than this are level.

/// Slows the bus down while it lives.
class SlowBus {
public:
    ~SlowBus() { g_I2C_SpeedFast = wasFast; }

private:
    bool wasFast = std::exchange(g_I2C_SpeedFast, false);
};

template <class Number, std::endian Order = std::endian::big>
Number ReadNumber(APDS9960& sensor, APDS9960_Register reg)
{
    std::array<uint8_t, sizeof(Number)> bytes{};
    APDS9960_read(sensor, reg, bytes);
    return FromBytes<Number, Order>(bytes);
}

/// Sets one `flag` of the sensor's ENABLE shadow, and writes the register.
void Switch(APDS9960& sensor, bool& flag, bool on)
{
    flag = on;
    APDS9960_write8(sensor, ENABLE, APDS9960_enable_get(sensor.shadow));
}

void SetGestureDefaults(APDS9960& sensor)
{
    APDS9960_setGestureDimensions(sensor, 0);    // Both pairs of photodiodes.
    APDS9960_setGestureFIFOThreshold(sensor, 1); // Four samples.
    APDS9960_setGestureGain(sensor, 2);          // Fourfold.
    APDS9960_setGestureProximityThreshold(sensor, 50);
    APDS9960_setProxGain(sensor, 0);
    APDS9960_resetCounts(sensor);
    sensor.shadow.gpulse = {.GPULSE = 9, .GPLEN = 3}; // Ten pulses of 32 microseconds.
    APDS9960_write8(sensor, GPULSE, APDS9960_gpulse_get(sensor.shadow));
}

/// Which way the light leans on each pair of photodiodes; 0 when it is level.
struct Tilt {
    int upDown;
    int leftRight;
};

/// Takes what the FIFO holds, and looks at its first sample.
Tilt ReadTilt(APDS9960& sensor)
{
    std::array<uint8_t, 256> fifo{};
    APDS9960_read(sensor, GFIFO_U, MutableBytes(fifo).first(APDS9960_read8(sensor, GFLVL)));
    const auto lean = [](int a, int b) { return std::abs(a - b) > kGestureNoise ? a - b : 0; };
    return {lean(fifo[0], fifo[1]), lean(fifo[2], fifo[3])};
}

/// A hand has crossed the sensor when the light leans to one side after it has leaned to the opposite one.
bool Crossed(uint32_t& side, uint32_t opposite)
{
    if (opposite == 0)
        ++side;
    return opposite != 0;
}

Gesture Track(APDS9960::Counts& counts, Tilt tilt)
{
    Gesture gesture = Gesture::None;
    if (tilt.upDown < 0 && Crossed(counts.up, counts.down))
        gesture = Gesture::Up;
    if (tilt.upDown > 0 && Crossed(counts.down, counts.up))
        gesture = Gesture::Down;
    if (tilt.leftRight < 0 && Crossed(counts.left, counts.right))
        gesture = Gesture::Left;
    if (tilt.leftRight > 0 && Crossed(counts.right, counts.left))
        gesture = Gesture::Right;
    return gesture;
}

/// A colour in the CIE 1931 space, where `y` is its luminance.
struct Tristimulus {
    float x, y, z;
};

Tristimulus ToTristimulus(float red, float green, float blue)
{
    return {-0.14282F * red + 1.54924F * green - 0.95641F * blue, -0.32466F * red + 1.57837F * green - 0.73191F * blue,
            -0.68202F * red + 0.77073F * green + 0.56332F * blue};
}

} // namespace

void APDS9960_Initialize(APDS9960& sensor, I2C& bus, uint8_t address)
{
    sensor = {.bus = &bus, .address = address};
}

int APDS9960_Begin(APDS9960& sensor, uint16_t integrationTimeMs, uint8_t colorGain)
{
    const uint8_t id = APDS9960_read8(sensor, ID);
    printf("APDS9960 ID = %u\r\n", id);
    if (id != kDeviceId)
        return 1;

    APDS9960_resetCounts(sensor);
    APDS9960_setADCIntegrationTime(sensor, integrationTimeMs);
    APDS9960_setADCGain(sensor, colorGain);

    APDS9960_enableGesture(sensor, false);
    APDS9960_enableProximity(sensor, false);
    APDS9960_enableColor(sensor, false);
    APDS9960_disableColorInterrupt(sensor);
    APDS9960_disableProximityInterrupt(sensor);
    APDS9960_clearInterrupt(sensor);

    for (const bool on : {false, true}) {
        APDS9960_enable(sensor, on);
        APDS9960_Delay(kPowerSettleMs);
    }
    SetGestureDefaults(sensor);
    return 0;
}

void APDS9960_enable(APDS9960& sensor, bool on)
{
    Switch(sensor, sensor.shadow.enable.PON, on);
}

void APDS9960_clearInterrupt(APDS9960& sensor)
{
    APDS9960_write(sensor, AICLEAR, {});
}

void APDS9960_setLED(APDS9960& sensor, uint8_t drive, uint8_t boost)
{
    sensor.shadow.config2.LED_BOOST = boost;
    APDS9960_write8(sensor, CONFIG2, APDS9960_config2_get(sensor.shadow));
    sensor.shadow.control.LDRIVE = drive;
    APDS9960_write8(sensor, CONTROL, APDS9960_control_get(sensor.shadow));
}

// Colour

void APDS9960_enableColor(APDS9960& sensor, bool on)
{
    Switch(sensor, sensor.shadow.enable.AEN, on);
}

void APDS9960_enableColorInterrupt(APDS9960& sensor)
{
    Switch(sensor, sensor.shadow.enable.AIEN, true);
}

void APDS9960_disableColorInterrupt(APDS9960& sensor)
{
    Switch(sensor, sensor.shadow.enable.AIEN, false);
}

void APDS9960_setIntLimits(APDS9960& sensor, uint16_t low, uint16_t high)
{
    APDS9960_write8(sensor, AILTL, static_cast<uint8_t>(low));
    APDS9960_write8(sensor, AILTH, static_cast<uint8_t>(low >> 8));
    APDS9960_write8(sensor, AIHTL, static_cast<uint8_t>(high));
    APDS9960_write8(sensor, AIHTH, static_cast<uint8_t>(high >> 8));
}

void APDS9960_setADCIntegrationTime(APDS9960& sensor, uint16_t timeMs)
{
    APDS9960_write8(sensor, ATIME, Saturate<uint8_t>(256 - timeMs / kIntegrationCycleMs));
}

float APDS9960_getADCIntegrationTime(APDS9960& sensor)
{
    return static_cast<float>(256 - APDS9960_read8(sensor, ATIME)) * kIntegrationCycleMs;
}

void APDS9960_setADCGain(APDS9960& sensor, uint8_t gain)
{
    sensor.shadow.control.AGAIN = gain;
    APDS9960_write8(sensor, CONTROL, APDS9960_control_get(sensor.shadow));
}

uint8_t APDS9960_getADCGain(APDS9960& sensor)
{
    return APDS9960_read8(sensor, CONTROL) & kColorGainMask;
}

bool APDS9960_colorDataReady(APDS9960& sensor)
{
    APDS9960_status_set(sensor.shadow, APDS9960_read8(sensor, STATUS));
    return sensor.shadow.status.AVALID;
}

APDS9960::Color APDS9960_getColorData(APDS9960& sensor)
{
    return {APDS9960_read16R(sensor, CDATAL), APDS9960_read16R(sensor, RDATAL), APDS9960_read16R(sensor, GDATAL),
            APDS9960_read16R(sensor, BDATAL)};
}

uint16_t APDS9960_calculateColorTemperature(uint16_t red, uint16_t green, uint16_t blue)
{
    // McCamy's approximation, from the chromaticity.
    const auto [x, y, z] = ToTristimulus(red, green, blue);
    const float sum = x + y + z;
    const float n = (x / sum - 0.3320F) / (0.1858F - y / sum);
    return Saturate<uint16_t>(449.0F * powf(n, 3) + 3525.0F * powf(n, 2) + 6823.3F * n + 5520.33F);
}

uint16_t APDS9960_calculateLux(uint16_t red, uint16_t green, uint16_t blue)
{
    return Saturate<uint16_t>(ToTristimulus(red, green, blue).y);
}

// Proximity

void APDS9960_enableProximity(APDS9960& sensor, bool on)
{
    Switch(sensor, sensor.shadow.enable.PEN, on);
}

void APDS9960_enableProximityInterrupt(APDS9960& sensor)
{
    Switch(sensor, sensor.shadow.enable.PIEN, true);
    APDS9960_clearInterrupt(sensor);
}

void APDS9960_disableProximityInterrupt(APDS9960& sensor)
{
    Switch(sensor, sensor.shadow.enable.PIEN, false);
}

void APDS9960_setProximityInterruptThreshold(APDS9960& sensor, uint8_t low, uint8_t high, uint8_t persistence)
{
    APDS9960_write8(sensor, PILT, low);
    APDS9960_write8(sensor, PIHT, high);
    sensor.shadow.pers.PPERS = std::min(persistence, kMaxPersistence);
    APDS9960_write8(sensor, PERS, APDS9960_pers_get(sensor.shadow));
}

bool APDS9960_getProximityInterrupt(APDS9960& sensor)
{
    APDS9960_status_set(sensor.shadow, APDS9960_read8(sensor, STATUS));
    return sensor.shadow.status.PINT;
}

void APDS9960_setProxGain(APDS9960& sensor, uint8_t gain)
{
    sensor.shadow.control.PGAIN = gain;
    APDS9960_write8(sensor, CONTROL, APDS9960_control_get(sensor.shadow));
}

uint8_t APDS9960_getProxGain(APDS9960& sensor)
{
    return APDS9960_read8(sensor, CONTROL) & kProximityGainMask;
}

void APDS9960_setProxPulse(APDS9960& sensor, uint8_t length, uint8_t pulses)
{
    const auto countLessOne = static_cast<uint8_t>(std::clamp<int>(pulses, 1, kMaxPulses) - 1);
    sensor.shadow.ppulse = {.PPULSE = countLessOne, .PPLEN = length};
    APDS9960_write8(sensor, PPULSE, APDS9960_ppulse_get(sensor.shadow));
}

uint8_t APDS9960_readProximity(APDS9960& sensor)
{
    return APDS9960_read8(sensor, PDATA);
}

// Gestures

void APDS9960_enableGesture(APDS9960& sensor, bool on)
{
    if (!on) {
        sensor.shadow.gconf4.GMODE = false;
        APDS9960_write8(sensor, GCONF4, APDS9960_gconf4_get(sensor.shadow));
    }
    Switch(sensor, sensor.shadow.enable.GEN, on);
}

void APDS9960_setGestureDimensions(APDS9960& sensor, uint8_t dimensions)
{
    sensor.shadow.gconf3.GDIMS = dimensions;
    APDS9960_write8(sensor, GCONF3, APDS9960_gconf3_get(sensor.shadow));
}

void APDS9960_setGestureFIFOThreshold(APDS9960& sensor, uint8_t threshold)
{
    sensor.shadow.gconf1.GFIFOTH = threshold;
    APDS9960_write8(sensor, GCONF1, APDS9960_gconf1_get(sensor.shadow));
}

void APDS9960_setGestureGain(APDS9960& sensor, uint8_t gain)
{
    sensor.shadow.gconf2.GGAIN = gain;
    APDS9960_write8(sensor, GCONF2, APDS9960_gconf2_get(sensor.shadow));
}

void APDS9960_setGestureProximityThreshold(APDS9960& sensor, uint8_t threshold)
{
    APDS9960_write8(sensor, GPENTH, threshold);
}

void APDS9960_setGestureOffset(APDS9960& sensor, uint8_t up, uint8_t down, uint8_t left, uint8_t right)
{
    APDS9960_write8(sensor, GOFFSET_U, up);
    APDS9960_write8(sensor, GOFFSET_D, down);
    APDS9960_write8(sensor, GOFFSET_L, left);
    APDS9960_write8(sensor, GOFFSET_R, right);
}

void APDS9960_gconf4_set(APDS9960& sensor, uint8_t byte)
{
    sensor.shadow.gconf4 = {.GMODE = BitHelper_GetBit(byte, 0), .GIEN = BitHelper_GetBit(byte, 1)};
    APDS9960_write8(sensor, GCONF4, APDS9960_gconf4_get(sensor.shadow));
}

bool APDS9960_gestureValid(APDS9960& sensor)
{
    APDS9960_gstatus_set(sensor.shadow, APDS9960_read8(sensor, GSTATUS));
    return sensor.shadow.gstatus.GVALID;
}

void APDS9960_resetCounts(APDS9960& sensor)
{
    sensor.counts = {};
}

APDS9960::Gesture APDS9960_readGesture(APDS9960& sensor)
{
    MonotonicMs lastTiltAt = 0;
    while (APDS9960_gestureValid(sensor)) {
        APDS9960_Delay(kGestureSampleMs);
        const Tilt tilt = ReadTilt(sensor);
        const Gesture gesture = Track(sensor.counts, tilt);

        const MonotonicMs now = SystemMonotonicMS();
        if (tilt.upDown != 0 || tilt.leftRight != 0)
            lastTiltAt = now;
        if (gesture != Gesture::None || now - lastTiltAt > kGestureTimeoutMs) {
            APDS9960_resetCounts(sensor);
            return gesture;
        }
    }
    return Gesture::None;
}

// Registers

int APDS9960_read(APDS9960& sensor, APDS9960_Register reg, MutableBytes buffer)
{
    std::ranges::fill(buffer, 0);
    if (!sensor.readEnabled)
        return 0;
    const SlowBus slow;
    return I2C_ReadBuffer(*sensor.bus, sensor.address, ToUnderlying(reg), sizeof reg, buffer);
}

int APDS9960_write(APDS9960& sensor, APDS9960_Register reg, Bytes bytes)
{
    if (!sensor.writeEnabled)
        return 0;
    const SlowBus slow;
    return I2C_WriteBuffer(*sensor.bus, sensor.address, ToUnderlying(reg), sizeof reg, bytes);
}

void APDS9960_write8(APDS9960& sensor, APDS9960_Register reg, uint8_t value)
{
    APDS9960_write(sensor, reg, {&value, 1});
}

uint8_t APDS9960_read8(APDS9960& sensor, APDS9960_Register reg)
{
    return ReadNumber<uint8_t>(sensor, reg);
}

uint16_t APDS9960_read16(APDS9960& sensor, APDS9960_Register reg)
{
    return ReadNumber<uint16_t>(sensor, reg);
}

uint16_t APDS9960_read16R(APDS9960& sensor, APDS9960_Register reg)
{
    return ReadNumber<uint16_t, std::endian::little>(sensor, reg);
}

uint32_t APDS9960_read32(APDS9960& sensor, APDS9960_Register reg)
{
    return ReadNumber<uint32_t>(sensor, reg);
}

void APDS9960_Delay(uint64_t ms)
{
    const MonotonicMs start = SystemMonotonicMS();
    while (SystemMonotonicMS() - start < ms) {
    }
}
