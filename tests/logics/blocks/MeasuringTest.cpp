/*
 * Plays stories of timed rows to blocks that count, derive or smooth values. The state of such a
 * block builds up from row to row, so the rows depend on their order and on the seconds between
 * them. A reload in the middle shows what was stored, and NaN or infinite inputs show what a block
 * holds on to.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kTimeCounter = 611, kPulseCounter = 706, kInstantaneousCounter = 712;
constexpr uint32_t kDewpoint = 707, kDamper = 709, kAnalogFilter = 714;

using Measuring = BlockTest;

TEST_F(Measuring, TimeCounterStoresOnPulses)
{
    Load(kTimeCounter);
    Play({{0, "Active=true", "Time=0"},
          {10, "", "Time=10"},
          {5, "Active=false", "Time=10"},
          {5, "Active=true", "Time=10"},
          {0.5, "", "Time=10.5"}});
    // The last 0.5 s came between two pulses and was not stored, so the count returns to 10. The 9
    // s before the first pass after the reload do not count.
    Reload();
    Play({{9, "", "Time=10"}, {1, "Reset=true", "Time=0"}});
}

TEST_F(Measuring, PulseCounterCountsEdges)
{
    Load(kPulseCounter, "Factor=0.75 AutoResetAt=2");
    // An input that is true at the first pass counts as an edge. After the reload, a third one
    // would make 1.5 + 0.75 = 2.25, which is past 2, so the output starts over at 0.
    Play({{0, "Input=true", "Output=0.75"},
          {1, "", "Output=0.75"},
          {1, "Input=false", "Output=0.75"},
          {1, "Input=true", "Output=1.5"},
          {1, "Input=false", ""}});
    Reload();
    Play({{0, "", "Output=1.5"},
          {1, "Input=true", "Output=0"},
          {1, "Input=false", ""},
          {1, "Input=true", "Output=0.75"},
          {1, "Input=false Reset=true", "Output=0"}});
    Reload();
    Expect("Output=0");
}

TEST_F(Measuring, InstantaneousCounterSurvivesABadSample)
{
    Load(kInstantaneousCounter);
    // The value is a rate per hour. The hours with NaN and without Enable add nothing, and the
    // last half hour adds 2 * 0.5 * 3 = 3 to the 2.
    Play({{0, "Value=2", "Output=0"},
          {3600, "", "Output=2"},
          {3600, "Value=nan", "Output=2"},
          {3600, "Value=2 Enable=false", "Output=2"},
          {1800, "Enable=true Factor=3", "Output=5"}});
    Reload();
    // Reset shows in the output one pass later.
    Play({{0, "Reset=true", "Output=5"}, {1, "", "Output=0"}});
}

TEST_F(Measuring, Dewpoint)
{
    Check(kDewpoint, {{"", "Temperature=20 Humidity=50", "Output~9.26"},
                      {"", "Temperature=20 Humidity=100", "Output=20"},
                      {"", "Temperature=20 Humidity=0", "Output=0"},
                      {"", "Humidity=50", "Output=0"}});
}

TEST_F(Measuring, DamperLimitsTheRate)
{
    Load(kDamper, "Span=10 Time=60");
    // The output moves by at most Span / Time each second: 10 / 60 * 12 = 2. With Span=20, 3 s
    // bring it down by 1. Set and a Time of 0 lift the limit.
    Play({{0, "Input=5", "Output=0"},
          {12, "", "Output=2"},
          {60, "Pause=true", "Output=2"},
          {6, "Pause=false", "Output=3"},
          {6, "Input=nan", "Output=3"},
          {60, "Input=5", "Output=5"},
          {3, "Input=0 Span=20", "Output=4"},
          {0, "Input=nan Set=true", "Output=0"},
          {0, "Input=inf", "Output=inf"},
          {0, "Input=9 Set=false", "Output=9"},
          {0, "Input=1 Time=0", "Output=1"}});
}

TEST_F(Measuring, AnalogFilterSmoothsSmallDeviationsHarder)
{
    Load(kAnalogFilter);
    // After a wait of 10 s, the output is (input + strength * previous) / (strength + 1): (55 + 10
    // * 0) / 11 = 5, then (9.2 + 20 * 5) / 21 = 5.2. NaN and infinity leave it as it was, even
    // with Bypass.
    Play({{0, "Input=55", "Output=0"},
          {9, "", "Output=0"},
          {1, "", "Output=5 Strength=10"},
          {0, "Input=9.2", "Output=5.2 Strength=20"},
          {100, "Input=29.2", "Output=7.2 Strength=11"},
          {1, "Input=nan", "Output=7.2"},
          {1, "Input=inf Bypass=true", "Output=7.2"},
          {1, "Input=3", "Output=3"}});
    Reload();
    // The wait starts again after a reload. Bypass is still connected, so 8 is then taken whole.
    Play({{0, "Input=8", "Output=3"}, {9, "", "Output=3"}, {1, "", "Output=8"}});
}

} // namespace
