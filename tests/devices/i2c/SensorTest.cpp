#include "SimulatedSensor.h"
#include "devices/i2c/APDS9960.h"
#include "support/Support.h"

namespace {

struct Sensor : testing::Test {
    SimulatedSensor chip;
    I2C bus;
    APDS9960 sensor;

    Sensor()
    {
        g_TestClock.stepPerReadMs = 1;
        APDS9960_Initialize(sensor, bus);
        sensor.readEnabled = sensor.writeEnabled = true;
    }

    std::string Traffic() { return std::exchange(chip.traffic, {}); }
};

} // namespace

TEST_F(Sensor, BusFramesEachKindOfTransfer)
{
    std::array<uint8_t, 2> bytes{};
    EXPECT_EQ(I2C_Write(bus, 0x73, FromHex("10 81 02 03 04")), 0);
    EXPECT_EQ(Traffic(), "[72+10+81+02+03+04+]");
    EXPECT_EQ(I2C_ReadBuffer(bus, 0x72, 0x10, 1, bytes), 0);
    EXPECT_EQ(Traffic(), "[72+10+[73+81+02-]");
    EXPECT_EQ(ToHex(bytes), "81 02");
    EXPECT_EQ(I2C_ReadFromReg(bus, 0x72, 0x12, bytes), 0);
    EXPECT_EQ(Traffic(), "[72+12+][72+[73+03+04-]");
    EXPECT_EQ(I2C_WriteBuffer(bus, 0x72, 0x1234, 2, bytes), 0);
    EXPECT_EQ(Traffic(), "[72+12+34+03+04+]");

    EXPECT_EQ(I2C_BeginTransmission(bus, 0x40, true), 1);
    EXPECT_EQ(I2C_BeginTransmission(bus, 0x72, false), 0);
    EXPECT_EQ(I2C_BeginTransmission(bus, 0x72, false), 2);
    I2C_EndTransmission(bus);
    EXPECT_EQ(Traffic(), "[41-][72+]");
}

TEST_F(Sensor, BusStopsAtTheByteThatIsNotAcknowledged)
{
    const struct {
        int result;
        const char *write, *read;
    } cases[] = {{1, "[72-]", "[72-]"}, {2, "[72+10-]", "[72+10-]"}, {3, "[72+10+00-]", "[72+10+[73-]"}};
    for (const auto& c : cases) {
        std::array<uint8_t, 2> bytes{};
        chip.acknowledgesLeft = c.result - 1;
        EXPECT_EQ(I2C_WriteBuffer(bus, 0x72, 0x10, 1, bytes), c.result);
        EXPECT_EQ(Traffic(), c.write);
        chip.acknowledgesLeft = c.result - 1;
        EXPECT_EQ(I2C_ReadBuffer(bus, 0x72, 0x10, 1, bytes), c.result);
        EXPECT_EQ(Traffic(), c.read);
    }
}

TEST_F(Sensor, IsMuteUntilEnabled)
{
    APDS9960_Initialize(sensor, bus);
    APDS9960_enable(sensor, true);
    EXPECT_EQ(APDS9960_Begin(sensor, 10, 1), 1);
    EXPECT_EQ(Traffic(), "");
}

TEST_F(Sensor, BeginsWithAPowerCycleAndTheGestureDefaults)
{
    EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(APDS9960_Begin(sensor, 10, 1), 0); }), "APDS9960 ID = 171\r\n");
    EXPECT_EQ(Traffic(), "[72+92+[73+ab-][72+81+fc+][72+8f+01+][72+ab+00+]"
                         "[72+80+00+][72+80+00+][72+80+00+][72+80+00+][72+80+00+][72+e7+][72+80+00+][72+80+01+]"
                         "[72+aa+00+][72+a2+40+][72+a3+40+][72+a0+32+][72+8f+01+][72+a6+c9+]");
    EXPECT_TRUE(g_I2C_SpeedFast);
}

TEST_F(Sensor, SettersKeepTheOtherFieldsOfARegister)
{
    APDS9960_setADCGain(sensor, 0xFE);
    APDS9960_setProxGain(sensor, 1);
    APDS9960_setLED(sensor, 3, 2);
    APDS9960_setProxPulse(sensor, 2, 200);
    APDS9960_setProximityInterruptThreshold(sensor, 5, 6, 9);
    APDS9960_setIntLimits(sensor, 0x0102, 0x0304);
    APDS9960_setADCIntegrationTime(sensor, 0);
    APDS9960_enableGesture(sensor, true);
    APDS9960_enableProximityInterrupt(sensor);
    APDS9960_enableColor(sensor, true);
    EXPECT_EQ(ToHex(Bytes(chip.registers).subspan(0x80, 17)), "62 ff 00 00 02 01 04 03 00 05 00 06 70 00 bf c6 21");
    EXPECT_EQ(APDS9960_getADCGain(sensor), 2);
    EXPECT_EQ(APDS9960_getProxGain(sensor), 4);
}

TEST_F(Sensor, ReadsColourAndProximity)
{
    EXPECT_FALSE(APDS9960_colorDataReady(sensor));
    std::ranges::copy(FromHex("21 b80b e803 b004 2003 c8"), &chip.registers[0x93]);
    EXPECT_TRUE(APDS9960_colorDataReady(sensor));
    EXPECT_TRUE(APDS9960_getProximityInterrupt(sensor));
    EXPECT_EQ(APDS9960_readProximity(sensor), 200);

    const auto [clear, red, green, blue] = APDS9960_getColorData(sensor);
    EXPECT_EQ((std::array<int, 4>{clear, red, green, blue}), (std::array{3000, 1000, 1200, 800}));
    EXPECT_EQ(APDS9960_calculateLux(red, green, blue), 983);
    EXPECT_EQ(APDS9960_calculateColorTemperature(red, green, blue), 4526);

    EXPECT_EQ(APDS9960_calculateLux(0, 0, 100), 0);
    EXPECT_EQ(APDS9960_calculateLux(0, 65535, 0), 65535);
    EXPECT_EQ(APDS9960_calculateColorTemperature(0, 0, 0), 0);
}

TEST_F(Sensor, SeesAHandCross)
{
    using enum APDS9960::Gesture;
    const std::vector<uint8_t> up{50, 64, 9, 9}, down{64, 50, 9, 9}, left{9, 9, 50, 64}, right{9, 9, 64, 50};
    const std::vector<uint8_t> level{50, 63, 63, 50};
    std::deque<std::vector<uint8_t>> resting(12, level);
    resting.front() = down;
    resting.back() = up;

    const std::pair<std::deque<std::vector<uint8_t>>, APDS9960::Gesture> cases[] = {
        {{down, level, up}, Up}, {{up, up, down}, Down},       {{right, left}, Left},
        {{left, right}, Right},  {{down, level, level}, None}, {{down, {}, up}, Up},
        {resting, None},         {{left, {9, 9, 50}}, Right}, // The byte that the FIFO lacks counts as 0.
    };
    for (const auto& c : cases) {
        APDS9960_resetCounts(sensor);
        chip.samples = c.first;
        EXPECT_EQ(APDS9960_readGesture(sensor), c.second) << "case " << &c - cases;
    }
}
