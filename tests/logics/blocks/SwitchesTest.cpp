/*
 * Tests the switching, selecting, storing and dimming blocks. Load with Play follows one block
 * through presses and edges, where the time between rows decides the outcome, and Reload in
 * between shows which state outlives a restart. Check is used where the result depends on the
 * present inputs and their order of precedence.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kToggleSwitch = 301, kDecimalSelector = 302, kStringSelector = 303, kInverter = 304;
constexpr uint32_t kDimmer = 307, kOnOff = 308, kHand0Auto = 311, kMemory = 505;

using Switches = BlockTest;

TEST_F(Switches, ToggleSwitchTogglesOnceForALongEnoughPress)
{
    Load(kToggleSwitch);
    // The first press lasts 0.06 seconds and is too short. The second toggles once, however long
    // it is held.
    Play({{0, "Input=true", "Output=false"},
          {0.05, "", "Output=false"},
          {0.01, "Input=false", "Output=false"},
          {1, "Input=true", "Output=false"},
          {0.2, "", "Output=true"},
          {5, "", "Output=true"},
          {5, "", "Output=true"}});
    Reload();
    // The input is still true after the restart, so it counts as a new press and toggles the
    // restored output.
    Play({{0, "", "Output=true"}, {1, "", "Output=false"}});
}

TEST_F(Switches, OnOffLatches)
{
    Load(kOnOff);
    // On wins over Off. While Off is true a rise of Trigger isn't used up: it toggles the output
    // as soon as Off ends, and then no more while it's held.
    Play({{0, "On=true Off=true", "Output=true"},
          {1, "On=false Trigger=true", "Output=false"},
          {1, "Off=false", "Output=true"},
          {1, "", "Output=true"},
          {1, "Trigger=false", "Output=true"}});
    Reload();
    Play({{0, "", "Output=true"}, {1, "Trigger=true", "Output=false"}});
}

TEST_F(Switches, SelectorsAndInverter)
{
    Check(kDecimalSelector, {{"Input1=1 Input2=2", "", "Output=0"},
                             {"Input1=1 Input2=2", "Select=false Input2=5", "Output=1"},
                             {"Input1=1 Input2=2", "Select=true Input2=5", "Output=5"}});
    Check(kStringSelector, {{"Input1='a'", "", "Output=''"},
                            {"Input1='a' Input2='b'", "Select=true", "Output='b'"},
                            {"Input1='a'", "Select=false Input1='c'", "Output='c'"}});
    Check(kInverter,
          {{"", "", "Output=false"}, {"", "Input=false", "Output=true"}, {"", "Input=true", "Output=false"}});
}

TEST_F(Switches, MemoryHoldsAcrossARestart)
{
    Load(kMemory);
    // Store=false holds the 3 against the new 4; after the restart the 4 gets in only when Store
    // is true.
    Play({{0, "Value=3", "Value=3"}, {1, "Value=4 Store=false", "Value=3"}});
    Reload();
    Play({{0, "", "Value=3"}, {1, "Store=true", "Value=4"}});
}

TEST_F(Switches, Hand0AutoTakesTheFirstRuleThatApplies)
{
    // Overrides go before inputs, and AutoOverride goes before OverrideValue. A value of -1 means
    // none, so -0.5 still counts and is cut to 0. A nan also gives 0, and 1e30 is held to the
    // greatest int rather than overflowing.
    Check(kHand0Auto,
          {
              {"", "", "Hand=true Off=true Auto=true Value=2 Overriden=false"},
              {"", "HandInput=false AutoInput=false", "Hand=false Off=true Auto=false Value=1"},
              {"", "HandInput=false OffInput=false AutoInput=false", "Hand=false Off=false Auto=true Value=2"},
              {"", "OffInput=true AutoInput=true OverrideValue=-1", "Hand=false Off=true Auto=false Overriden=false"},
              {"", "HandInput=true OverrideValue=1.7", "Hand=false Off=true Value=1 Overriden=true"},
              {"", "OverrideValue=-0.5", "Hand=true Auto=false Value=0 Overriden=true"},
              {"", "AutoInput=true OverrideValue=nan", "Hand=true Auto=false Value=0 Overriden=true"},
              {"", "OverrideValue=1e30", "Auto=true Value=2147483647"},
              {"", "OverrideValue=0 AutoOverride=true", "Hand=false Auto=true Value=2 Overriden=true"},
              {"", "HandOverride=true OffOverride=true", "Hand=true Off=false Value=0"},
          });
}

TEST_F(Switches, DimmerTogglesAfterAShortPush)
{
    Load(kDimmer);
    // A short push takes effect only half a second after release, since a second push might
    // follow. Input=70 isn't taken over because SetInput hasn't risen again, so the last toggle
    // brings back 60.
    Play({{0, "Push=true", "Delay=1"},
          {0.25, "Push=false", "Delay=0"},
          {0.25, "", "Output=0 Delay=0.25 Active=false"},
          {0.25, "", "Output=10 Active=true AtMin=true"},
          {1, "SetInput=true Input=60", "Output=60"},
          {1, "Input=70 Toogle=true", "Output=0"},
          {1, "Toogle=false", "Output=0"},
          {1, "Toogle=true", "Output=60"}});
}

TEST_F(Switches, DimmerFadesWhilePushedAndTurnsRound)
{
    Load(kDimmer);
    // After a second of holding the output fades by 18 a second, 50 to 32, and stops at 10. It
    // rests there before turning, and the last 2 seconds bring it up to 10 + 36 = 46.
    Play({{0, "SetInput=true Input=50", "Output=50"},
          {0, "Push=true", "Delay=1"},
          {1, "", "Output=50 Delay=0"},
          {1, "", "Output=32"},
          {1.5, "", "Output=10 AtMin=true"},
          {0.5, "", "Output=10 Delay=-3"},
          {1, "", "Output=10"},
          {1, "", "Output=10"},
          {2, "", "Output=46"},
          {0, "Push=false", "Output=46"},
          {1, "Push=true", ""},
          {0.25, "Push=false", ""},
          {0.25, "Push=true", ""}, // the second push reverses
          {1, "", "Output=46"},
          {1, "", "Output=28"}});
}

TEST_F(Switches, DimmerCommands)
{
    Load(kDimmer);
    // Speed is the seconds for the whole range: 90 / 10 = 9 takes 46 to 37. TempInput lends its
    // value and gives back 37 when it ends. SetOff wins over SetMax, and neither changes what
    // SetLast returns to.
    Play({{0, "SetMin=true", "Output=10"},
          {1, "SetMin=false Up=true", "Output=10"},
          {2, "", "Output=46"},
          {1, "Up=false Down=true Speed=10", "Output=46"},
          {1, "", "Output=37"},
          {1, "Down=false TempInput=true Input=100", "Output=100 AtMax=true"},
          {1, "TempInput=false", "Output=37"},
          {1, "SetOff=true SetMax=true", "Output=0"},
          {1, "SetOff=false SetLast=true", "Output=37"}});
    // A held input is kept between 10 and 100, but nan turns the output off instead of going to an
    // end.
    Check(kDimmer, {{"OffValue=20", "MinValue=5 MaxValue=10 SetMax=true", "Output=20 Active=false AtMax=true"},
                    {"", "HoldInput=true Input=3", "Output=10"},
                    {"", "HoldInput=true Input=300", "Output=100"},
                    {"", "HoldInput=true Input=nan", "Output=0"}});
}

} // namespace
