/*
 * Feeds numbers, times, bits and texts to the blocks that turn them into strings. `Play` walks one
 * loaded block through rows of waiting time, inputs and expected outputs, so each row builds on
 * the one before. The rows of `Check` stand alone and bring their own settings.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t k16Bitstate = 309, kSecondsToString = 501, kConverter = 503, kTimeToString = 504;
constexpr uint32_t kStringConcat = 506;

using Texts = BlockTest;

TEST_F(Texts, DurationChangesOnPulses)
{
    Load(kSecondsToString);
    // The 3600 shows only when a whole second has passed since the last change. Fractions are
    // dropped, a negative input counts as 0, and 1e30 stops at 4294967295 s, which is 49710d 6h
    // 28m 15s.
    Play({{0, "", "Output=''"},
          {1, "Input=90061.7", "Output='1d 1h 1m 1s'"},
          {0.5, "Input=3600", "Output='1d 1h 1m 1s'"},
          {0.5, "", "Output='1h 0m 0s'"},
          {1, "Input=60", "Output='1m 0s'"},
          {1, "Input=59", "Output='59s'"},
          {1, "Input=-1", "Output='0s'"},
          {1, "Input=1e30", "Output='49710d 6h 28m 15s'"}});
}

TEST_F(Texts, ConverterTakesItsFirstConnectedInput)
{
    // Boolean goes before Decimal, and Decimal before String: with false and 7 connected, Decimal
    // comes out as 0.
    Check(kConverter, {{"", "", "String=''"},
                       {"", "Boolean=false Decimal=7", "Boolean=false Decimal=0 String='false'"},
                       {"", "Boolean=true", "Boolean=true Decimal=1 String='true'"},
                       {"", "Decimal=0.5 String='x'", "Boolean=false Decimal=0.5 String='0.5000'"},
                       {"", "Decimal=1", "Boolean=true"}});
    Load(kConverter);
    // A text passes through unchanged, while its leading number gives Decimal: '3.5 kW' gives 3.5,
    // and 'kW' gives 0.
    Play({{0, "String='TRUE'", "Boolean=true Decimal=1 String='TRUE'"},
          {0, "String='3.5 kW'", "Boolean=false Decimal=3.5"},
          {0, "String='kW'", "Decimal=0 String='kW'"}});
}

TEST_F(Texts, TimeIsFormattedOrEmpty)
{
    SetTimeZone(kCentralEurope);
    // With the four digits of the year the result would have 1025 characters. It comes out empty,
    // not cut.
    const std::string tooLong = "Format='" + std::string(1021, 'x') + "%Y'";
    Check(kTimeToString, {{"Format='%Y-%m-%d %H:%M'", "", "String='2023-11-14 23:13'"},
                          {"Format='%Y' UTC=true", "Format='%H:%M:%S' Time=3661.9", "String='01:01:01'"},
                          {"Format='%H'", "UTC=true", "String='22'"},
                          {"", "", "String=''"},
                          {"Format='%Y'", "Time=1e18", "String=''"},
                          {"Format='%Y'", "Time=1e300", "String=''"},
                          {"Format='%Y'", "Time=nan", "String=''"},
                          {tooLong.c_str(), "", "String=''"}});
}

TEST_F(Texts, ConcatMayReadItsOwnOutput)
{
    Load(kStringConcat, "Input1='a' Input2='b'");
    Play({{0, "", "Output='ab'"}});
    Connect("Input2", Output<wString>("Output"));
    // Each working pulse reads the output of the one before, so the text grows by one dash a
    // second and not without end within a pulse.
    Play({{1, "Input1='-'", "Output='-ab'"}, {0.5, "", "Output='-ab'"}, {0.5, "", "Output='--ab'"}});
}

TEST_F(Texts, BitsAreListedFromTheFirst)
{
    Load(k16Bitstate);
    Play({{0, "", "Output='0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0'"},
          {0, "Bit2=true Bit16=true", "Output='0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,1'"},
          {0, "Bit2=false Bit1=true", "Output='1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1'"}});
}

} // namespace
