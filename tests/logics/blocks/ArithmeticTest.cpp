/*
 * Checks the calculating blocks against worked values, including missing, infinite and NaN inputs.
 * Check gives each case a freshly loaded block, while Play carries state from row to row, which
 * the tests for held values, the curve and the sine wave rely on. The last test watches the heap
 * instead of the outputs.
 */
#include "logics/blocks/BlockTest.h"
#include "support/Heap.h"

namespace {

// Names without a number continue from the one before, so kIf is 702, kMAX 705 and kAverage 711. A
// name inserted in between shifts those after it.
enum : uint32_t { kMath = 701, kIf, kSpan, kMin, kMAX, kConstant = 708, kScaler = 710, kAverage, kSineWave = 713 };

using Arithmetic = BlockTest;

TEST_F(Arithmetic, MathComputesByType)
{
    // The first column holds constants and the second wired inputs, which win: 2 + 3 = 5 although
    // the constant Input2 is 5. Division and remainder by zero give 0 without an error, the
    // remainder takes the sign of the dividend, and Error is raised for the NaN of inf - inf but
    // not for a plain infinity.
    Check(kMath, {
                     {"Input1=2 Input2=5", "Input2=3", "Output=5 Error=false"},
                     {"Type=1", "Input1=2 Input2=3", "Output=-1"},
                     {"Type=2", "Input1=2 Input2=3", "Output=6"},
                     {"Type=3", "Input1=3 Input2=2", "Output=1.5"},
                     {"Type=3", "Input1=3 Input2=0", "Output=0 Error=false"},
                     {"Type=3", "Input1=0 Input2=nan", "Output=0 Error=false"},
                     {"Type=4", "Input1=-7 Input2=3", "Output=-1"},
                     {"Type=4", "Input1=7 Input2=0", "Output=0 Error=false"},
                     {"Type=5", "Input1=-2.5", "Output=2.5"},
                     {"Type=6", "Input1=-2.5", "Output=-3"},
                     {"Type=7", "Input1=-2.5", "Output=-2"},
                     {"Type=8", "Input1=1", "Output~0.84147"},
                     {"Type=9", "Input1=1", "Output~0.54030"},
                     {"Type=12", "Input1=1 Input2=1", "Output=0 Error=false"},
                     {"", "Input1=inf Input2=1", "Output=inf Error=false"},
                     {"", "Input1=inf Input2=-inf", "Output=nan Error=true"},
                 });
}

TEST_F(Arithmetic, IfComparesByType)
{
    // Each string holds the outputs for an input just below, equal to and just above 2, indexed by
    // type. Type 3 gives "011", which is greater or equal. The inputs differ from 2 by only 1e-7,
    // so a comparison with a wider tolerance would fail.
    const char* const belowEqualAbove[] = {"010", "001", "100", "011", "110", "000"};
    for (int type = 0; type < 6; ++type) {
        Load(kIf, "Input2=2 Type=" + std::to_string(type));
        std::string outputs;
        for (const double input : {1.9999999, 2.0, 2.0000001}) {
            Set("Input1", input);
            Step();
            outputs += Output<bool>("Output") ? '1' : '0';
        }
        EXPECT_EQ(outputs, belowEqualAbove[type]) << "type " << type;
    }
}

TEST_F(Arithmetic, MinMaxAndAverageWeighTheirInputs)
{
    // Factors apply before the comparison: 3 * 0.5 = 1.5 beats 2. Selected is false when the first
    // input wins and true for the second, and Min also reports true on a tie.
    Check(kMin, {
                    {"", "", "Output=1 Selected=true"},
                    {"Factor1=0.5 Input2=2", "Input1=3", "Output=1.5 Selected=false"},
                });
    Check(kMAX, {
                    {"Input1=3 Input2=2 Factor2=2", "", "Output=4 Selected=true"},
                    {"", "Input1=3", "Output=3 Selected=false"},
                });
    // Percent is the weight of Input1, so 25 gives 10 * 0.25 + 20 * 0.75 = 17.5.
    Check(kAverage, {
                        {"", "", "Output=1"},
                        {"Input1=10 Input2=20", "", "Output=15"},
                        {"Percent=100", "Input1=10 Input2=20", "Output=10"},
                        {"Percent=100", "Input1=10 Input2=20 Percent=25", "Output=17.5"},
                    });
}

TEST_F(Arithmetic, WhenAnInputGoesMathKeepsItsValueAndMinTakesTheConstant)
{
    Load(kMath, "Input1=1");
    Play({{0, "Input1=7", "Output=7"}, {0, "Input1=none", "Output=7"}});
    Load(kMin, "Input1=1 Input2=9");
    Play({{0, "Input1=7", "Output=7"}, {0, "Input1=none", "Output=1"}});
}

TEST_F(Arithmetic, SpanMapsAndClamps)
{
    // Input 7 lies halfway between 2 and 12 and so gives 70. Past an end whose clamp is off, the
    // input itself comes out: 12 stays 12 and is not extrapolated to 116. A reversed X range is
    // not interpolated either, as 5 between 10 and 0 gives 100 and not 60.
    Check(kSpan, {
                     {"X1=2 X2=12 Y1=20 Y2=120", "", "Output=0"},
                     {"X1=2 X2=12 Y1=20 Y2=120", "Input=7", "Output=70"},
                     {"", "X1=2 X2=12 Y1=120 Y2=20 Input=4", "Output=100"},
                     {"X2=10 Y1=20 Y2=100 Y1Clamp=false", "Input=12", "Output=100"},
                     {"X2=10 Y1=20 Y2=100 Y2Clamp=false", "Input=12", "Output=12"},
                     {"X2=10 Y1=20 Y2=100 Y2Clamp=false", "Input=-3", "Output=20"},
                     {"X2=10 Y1=20 Y2=100 Y1Clamp=false", "Input=-3", "Output=-3"},
                     {"X1=5 X2=5 Y1=20 Y2=100", "Input=5", "Output=20"},
                     {"X1=10 X2=0 Y1=20 Y2=100", "Input=5", "Output=100"},
                     {"X2=10 Y1=20 Y2=100", "Input=nan", "Output=0"},
                 });
}

TEST_F(Arithmetic, ConstantReadsItsTextThreeWays)
{
    Check(kConstant, {
                         {"", "", "Boolean=false Decimal=0 String=''"},
                         {"Value='12.5abc'", "", "Boolean=false Decimal=12.5 String='12.5abc'"},
                         {"Value='TRUE'", "", "Boolean=true Decimal=0"},
                         {"Value='tRue'", "", "Boolean=false"},
                     });
}

TEST_F(Arithmetic, ScalerFollowsItsCurve)
{
    // The points are deliberately out of order: 15 must still land midway between 10>100 and
    // 20>150, at 125. A NaN holds the last output and raises Error, and an input exactly on an end
    // point does not count as saturated.
    Load(kScaler, "Curve='20>150;0>5;10>100;'");
    Play({
        {0, "", "Output=0 Error=false"},
        {0, "Input=15", "Output=125 Error=false SaturatedHigh=false SaturatedLow=false"},
        {0, "Input=25", "Output=150 SaturatedHigh=true SaturatedLow=false"},
        {0, "Input=nan", "Output=150 Error=true SaturatedHigh=false"},
        {0, "Input=20", "Output=150 Error=false SaturatedHigh=false"},
        {0, "Input=-1", "Output=5 SaturatedHigh=false SaturatedLow=true"},
        {0, "Input=0", "Output=5 SaturatedLow=false"},
    });
    Check(kScaler, {
                       {"", "Input=1", "Output=0 Error=true"},
                       {"Curve='0>1;0>5'", "Input=1", "Output=0 Error=true SaturatedHigh=false"},
                       {"Curve='0>1;7;9>5'", "Input=1", "Output=0 Error=true"},
                   });
}

TEST_F(Arithmetic, SineWaveRunsPausesAndSynchronises)
{
    Load(kSineWave);
    // Paused time does not move the phase: half a second after the pause it goes from 90 to 90 +
    // 180 = 270. A steady Sync acts once, so the phase runs on to 90 in the next row, and an
    // infinite frequency leaves it there.
    Play({
        {0.125, "", "Output=0 Phase=0"},
        {0.125, "", "Output=2 Phase=90"}, // counted from the whole second
        {0.25, "Pause=true", "Output=2 Phase=90"},
        {0.5, "Pause=false Amplitude=3 Offset=10", "Output=7 Phase=270"},
        {0.25, "Sync=true", "Output=10 Phase=0"},
        {0.25, "", "Phase=90"},
        {0.25, "Frequency=inf", "Output=13 Phase=90"},
        {0.5, "Frequency=-1", "Output=7 Phase=-90"},
        {0.25, "Enable=false", "Output=0 Phase=0"},
        {0.25, "Enable=true", "Phase=-180"}, // the time spent disabled counts
    });
}

TEST_F(Arithmetic, ASteadyPassAllocatesNothing)
{
    for (const uint32_t type : {201, 202, 203, 204, 701, 702, 703, 704, 705, 708, 710, 711, 713}) {
        Load(type, "Curve='0>0;1>1' Value='text'");
        // Without an input these two only put out 0, so their mapping would go unmeasured.
        if (type == kSpan || type == kScaler)
            Set("Input=0.5");
        // Loading and wiring may allocate, so the watch starts after them and covers only the
        // passes.
        const HeapWatch heap;
        Run(2);
        EXPECT_EQ(heap.Allocations(), 0u) << "type " << type;
    }
}

} // namespace
