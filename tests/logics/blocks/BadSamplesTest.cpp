// A broken sensor or a division gone wrong must not leave its mark on a block once the input is sound again.

#include "logics/blocks/BlockTest.h"

#include <cmath>

namespace {

using BadSamples = BlockTest;

// Feeds one bad value at a time into one input, then gives sound values again and demands finite
// outputs. What a block puts out during the bad period is not checked.
TEST_F(BadSamples, LeaveNoBlockWithANonFiniteOutput)
{
    const struct {
        uint32_t type;
        // Inputs wired once after loading to bring the block into the wanted mode. They must not
        // reappear in the inputs list, or makeSound would overwrite them.
        const char* flags;
        std::vector<const char*> inputs, outputs;
    } blocks[] = {
        {306, "", {"Input", "StageNumber"}, {"Effective", "Remaining"}},
        {307, "Up=true", {"MaxValue", "MinValue", "Speed"}, {"Output"}},
        {307, "Push=true SetLast=true TempInput=true", {"Input", "MaxValue", "MinValue"}, {"Output", "Delay"}},
        {505, "", {"Value"}, {"Value"}},
        {601, "", {"Time"}, {"Time"}},
        {602, "", {"OnPeriod", "OffPeriod"}, {"TimeToOn", "TimeToOff"}},
        {606, "", {"Duty", "Interval"}, {"TimeToNext"}},
        {607, "", {"Input"}, {"Position"}},
        {609, "", {"Time", "Latitude", "Longitude", "IsNightOffset", "IsDayOffset"}, {"NextSunset", "NextSunrise"}},
        {610, "", {"Stage1Time", "Stage2Time"}, {"TimeToNext"}},
        {614, "Input=true", {"MinOn", "MinOff"}, {"Time"}},
        {709, "", {"Input", "Span", "Time"}, {"Output"}},
        {712, "", {"Value", "Factor"}, {"Output"}},
        {713, "", {"Frequency", "Amplitude", "Offset"}, {"Output", "Phase"}},
        {714, "", {"Input", "Level", "Threshold", "Aggression"}, {"Output", "Strength"}},
        {1002, "", {"Temperature", "SetPoint", "Proportional", "Integral", "Derivative"}, {"Output", "Raw"}},
        {1003, "", {"Temperature", "SetPoint", "Proportional", "Integral", "Derivative"}, {"Output", "Raw"}},
        {1003, "SetPoint=20", {"Temperature", "LowLimit", "HighLimit"}, {"Output", "Raw"}},
        {1003, "Pilot=true", {"Temperature", "Position"}, {"Output"}},
        {1501, "Learn=true", {"Input1", "Expected"}, {"Output", "Error"}},
    };
    for (const auto& b : blocks) {
        const auto makeSound = [&] {
            // Inputs get 2, 3, 4 and so on in list order, so the order in the table decides which
            // value each one has.
            for (double value = 2; const char* input : b.inputs)
                Set(input, value++);
        };
        for (const char* input : b.inputs) {
            for (const double bad : {NAN, INFINITY, -INFINITY}) {
                // A fresh block for each bad value, so that damage from one cannot be blamed on
                // the next. A row with 3 inputs loads 9 times.
                Load(b.type);
                Set(b.flags);
                makeSound();
                Set(input, bad);
                // Six passes 50 seconds apart, enough for a bad value to enter state that is
                // carried between passes.
                Run(300, 50);
                makeSound();
                // The same time again with sound inputs, as a block may need several passes to
                // recover.
                Run(300, 50);
                for (const char* output : b.outputs)
                    EXPECT_TRUE(std::isfinite(Output<double>(output)))
                        << "type " << b.type << ": " << output << " after " << input << " was " << bad;
            }
        }
    }
}

} // namespace
