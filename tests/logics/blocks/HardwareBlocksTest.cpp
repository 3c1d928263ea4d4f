/*
 * Drives the blocks of the hardware channels against a board whose peripherals the test sets by
 * hand. A block reads a peripheral's `reported` and leaves its command in `wanted`, so the tests
 * write the one, run a pass, and check the other or the block's outputs. Some tests dispose the
 * hardware service and start it again while the block stays loaded, and the block has to find its
 * peripheral anew.
 */
#include "logics/blocks/BlockTest.h"
#include "support/TestBoard.h"

#include <cmath>

namespace {

using Side = PeripheralSide;
using Type = PeripheralType;

enum : uint32_t { kDigitalInput = 101, kAnalogInput, kDigitalOutput, kAnalogOutput, kRGB, kInternalOutput };

class HardwareBlocks : public BlockTest {
protected:
    // Looks the peripheral up at each call, because a reference taken before the service was
    // disposed or restarted could be stale.
    static Peripheral& First() { return *Hardware_GetPeripheral(*g_Hardware, 0); }

    TestBoard board;
};

TEST_F(HardwareBlocks, AnInputFollowsItsChannelThroughEveryLoss)
{
    // 258 is 256 + 2, and the block finds the peripheral on channel 2.
    Load(kDigitalInput, "Channel=258");
    Play({{0, "", "Output=false Error=true"}});
    // A number is not accepted for a digital input, even 1: the error stays until a Bool is
    // reported.
    AddPeripheral(Type::DigitalInput, 2, Side::Input).reported = ComValue::UI8(1);
    Play({{0, "", "Output=false Error=true"}});
    First().reported = ComValue::Bool(true);
    Play({{0, "", "Output=true Error=false Overriden=false"}});

    Hardware_DisposeGlobal();
    Play({{0, "", "Output=false Error=true"}});
    for (int restart = 0; restart < 2; ++restart) {
        board.Start();
        First().reported = ComValue::Bool(true);
        Play({{0, "", "Output=true Error=false"}});
    }

    // The same channel turns into an output, so the block must report an error and give up its
    // ownership.
    ASSERT_EQ(Peripheral_Setup(First(), 2, Type::DigitalOutput, Side::Output, {}), 0);
    Play({{0, "", "Output=false Error=true"}});
    EXPECT_EQ(First().owner, nullptr);
}

TEST_F(HardwareBlocks, AChannelServesOneBlockAtATime)
{
    Peripheral& relay = AddPeripheral(Type::DigitalOutput, 0, Side::Output);
    relay.reported = ComValue::Bool(true);
    // The test itself is the owner first, so the block can neither read the relay nor command it,
    // not even after a reload.
    ASSERT_EQ(Peripheral_TakeOwnership(relay, this), 0);
    Load(kDigitalOutput);
    Play({{0, "Input=true", "Feedback=false Error=true"}});
    Reload();
    EXPECT_TRUE(relay.wanted.IsNone());

    ASSERT_EQ(Peripheral_ReleaseOwnership(relay, this), 0);
    Play({{0, "", "Feedback=true Error=false"}});
    EXPECT_EQ(relay.wanted, ComValue::Bool(true));
    // The block took the relay in the pass before, without being loaded again, so now the test is
    // refused.
    EXPECT_EQ(Peripheral_TakeOwnership(relay, this), -1);
    Unload();
    EXPECT_EQ(relay.owner, nullptr);
}

TEST_F(HardwareBlocks, AnAnalogInputConvertsForItsSensor)
{
    Peripheral& input = AddPeripheral(Type::AnalogInput, 0, Side::Input);
    // With type 3, readings beyond the range end at its limits: 700 gives -50, 2000 gives 119, and
    // NaN gives the upper limit too. Types 2 and 25 pass the 4 through and differ in the measure
    // type they leave in the peripheral.
    const struct {
        const char* constants;
        float raw;
        const char* outputs;
        uint8_t measureType;
    } cases[] = {
        {"SensorType=3", 1000, "Output=0 Raw=1000 Error=false", 1},
        {"SensorType=3", 1077.9f, "Output=20", 1},
        {"SensorType=3", 844.8f, "Output~-39.500", 1},
        {"SensorType=3", 700, "Output=-50", 1},
        {"SensorType=3", 2000, "Output=119", 1},
        {"SensorType=3", NAN, "Output=119", 1},
        {"SensorType=7", 1500, "Output=100", 1},
        {"SensorType=7", 1011, "Output=2.5", 1},
        {"SensorType=7", 1615, "Output=120", 1},
        {"SensorType=5", 4, "Output=20", 0},
        {"SensorType=6", 4, "Output=40", 0},
        {"SensorType=2", 4, "Output=4", 2},
        {"SensorType=25", 4, "Output=4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        input.reported = ComValue::Float(c.raw);
        Check(kAnalogInput, {{c.constants, "", c.outputs}});
        EXPECT_EQ(std::get<Peripheral_AnalogInput>(input.data).measureType, c.measureType);
    }
    // The block of the last case, with type 25, is still loaded and gets a value of the wrong
    // kind.
    input.reported = ComValue::Bool(true);
    Play({{0, "", "Output=0 Raw=0 Error=true"}});
}

TEST_F(HardwareBlocks, AMeasureTypeIsSavedOnceAndOfferedToTheBoard)
{
    Peripheral& input = AddPeripheral(Type::AnalogInput, 0, Side::Input);
    Load(kAnalogInput, "SensorType=3");
    Step(1);
    // The time after the first pass. The second pass comes a second later, so a second save would
    // show in `saveTime` below.
    const EpochMs changed = g_TestClock.wall;
    Step(1);
    EXPECT_EQ(input.syncState, PeripheralSyncState::MustSend);

    board.Start();
    EXPECT_EQ(First().description.saveTime, changed);
    EXPECT_EQ(std::get<Peripheral_AnalogInput>(First().data).measureType, 1);
}

TEST_F(HardwareBlocks, AnOutputKeepsItsFeedbackOnlyWhileTheServiceIsDown)
{
    AddPeripheral(Type::AnalogOutput, 1, Side::Output).reported = ComValue::Float(2.5);
    Load(kAnalogOutput, "Channel=1");
    Play({{0, "", "Feedback=2.5 Error=false"}});
    // An open input commands 0, whatever the channel reports.
    EXPECT_EQ(First().wanted, ComValue::Float(0));

    Hardware_DisposeGlobal();
    Play({{0, "Input=7", "Feedback=2.5 Error=true"}});
    board.Start();
    // The peripheral is back but has reported nothing yet, so the held 2.5 gives way to 0. The
    // input set during the outage is commanded in the same pass.
    Play({{0, "", "Feedback=0 Error=true"}});
    EXPECT_EQ(First().wanted, ComValue::Float(7));
}

TEST_F(HardwareBlocks, TheInternalOutputIsChannelOneAlone)
{
    AddPeripheral(Type::DigitalOutput, 0, Side::Output, "INT/A5V_OUT_ENABLE").reported = ComValue::Bool(true);
    Check(kInternalOutput,
          {{"Channel=0", "Input=true", "Feedback=false Error=true"}, {"", "Input=true", "Feedback=true Error=false"}});
    EXPECT_EQ(First().wanted, ComValue::Bool(true));
    Hardware_DisposeGlobal();
    // Unlike the analog output above, this block does not hold its feedback.
    Play({{0, "", "Feedback=false Error=true"}});
}

TEST_F(HardwareBlocks, TheLightsGetSixteenBytes)
{
    Peripheral& logo = AddPeripheral(Type::RGB, 0, Side::Output, "INT/Logo");
    // Each command is one byte of effect, two of speed with the high byte first, one of brightness
    // and four colours of three bytes: 1 + 2 + 1 + 12 = 16. Effect 258 leaves 02, speed 75 gives
    // ea60 or 60000, and brightness 50 gives 7f or 127. A colour without "#" or with too few
    // digits becomes black, and digits after the sixth are dropped.
    const struct {
        const char *constants, *inputs, *command;
    } cases[] = {
        {"", "", "01 03e8 ff 000000 000000 000000 000000"},
        {"Effect=258 Speed=75 Brightness=50 Color_LED1='#FF8000' Color_LED2='FF80000' Color_LED4='#0102zz'", "",
         "02 ea60 7f ff8000 000000 000000 010200"},
        {"Color_LED3='#FFFFFF'", "Effect=3.9 Speed=-1 Brightness=nan Color_LED3='#abcdef01' Color_LED1='#fff'",
         "03 0000 00 000000 000000 abcdef 000000"},
        {"Color_LED1='#FFFFFF'", "Activate=false", "00 0000 00 000000 000000 000000 000000"},
        {"Channel=1", "", ""},
        {"Channel=256", "", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the last two, whose channels do not lead to this light,
        // show that nothing was written.
        logo.wanted = {};
        Check(kRGB, {{c.constants, c.inputs, ""}});
        EXPECT_EQ(ToHex(logo.wanted.Data()), ToHex(FromHex(c.command))) << c.constants;
    }
}

} // namespace
