// The blocks that make texts.

#include "Libs/BitHelper.h"
#include "Libs/Calendar.h"
#include "Libs/Clock.h"
#include "Libs/Format.h"
#include "Libs/Saturate.h"
#include "Libs/StringBuffer.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

#include <ctime>

namespace {

/// A duration, from its first unit that is not 0: "1h 0m 5s".
struct Logics_SecondsToString {
    Input<double> input;
    wString output;

    static constexpr auto Ports()
    {
        using Self = Logics_SecondsToString;
        return std::tuple{In("Input", &Self::input), Out("Output", &Self::output)};
    }
};

// Each unit is what the larger ones leave over. 90061 seconds are 1 day with 3661 left, which
// gives "1d 1h 1m 1s". Units after the first are written even when they are 0, and a total of 0
// gives "0s".
std::string DurationText(unsigned total)
{
    const unsigned days = total / kSecondsPerDay;
    const unsigned hours = total % kSecondsPerDay / kSecondsPerHour;
    const unsigned minutes = total % kSecondsPerHour / 60;
    const unsigned seconds = total % 60;
    if (days > 0)
        return Format("%ud %uh %um %us", days, hours, minutes, seconds);
    if (hours > 0)
        return Format("%uh %um %us", hours, minutes, seconds);
    if (minutes > 0)
        return Format("%um %us", minutes, seconds);
    return Format("%us", seconds);
}

int Logics_SecondsToString_Initialize(Logics_SecondsToString& /*duration*/, LogicsBlock& block)
{
    block.workDivisor = kOnPulsesOnly;
    return 0;
}

void Logics_SecondsToString_Work(Logics_SecondsToString& duration, double /*now*/, int /*pulse*/)
{
    // Unconnected, the last text stays. The number is first forced into the range of 32 bits, so a
    // negative one gives "0s".
    if (duration.input.Connected())
        SetText(duration.output, DurationText(Saturate<uint32_t>(*duration.input)));
}

/// Offers its first connected input as each of the three kinds of value.
struct Logics_Converter {
    Input<bool> booleanInput;
    Input<double> decimalInput;
    Input<wString> stringInput;
    bool boolean = false;
    double decimal = 0;
    wString string;
    bool converted = false; ///< The three outputs agree.

    static constexpr auto Ports()
    {
        using Self = Logics_Converter;
        return std::tuple{In("Boolean", &Self::booleanInput), In("Decimal", &Self::decimalInput),
                          In("String", &Self::stringInput),   Out("Boolean", &Self::boolean),
                          Out("Decimal", &Self::decimal),     Out("String", &Self::string)};
    }
};

void Offer(Logics_Converter& converter, bool boolean, double decimal, std::string_view string)
{
    converter.boolean = boolean;
    converter.decimal = decimal;
    converter.converted = SetText(converter.string, string);
}

/// The number that a terminated text begins with, or else its truth.
double NumberOf(std::string_view text)
{
    // sscanf leaves the number alone when the text does not begin with one, and then the truth set
    // here remains. "21.5 C" gives 21.5.
    double number = SpellsTrue(text);
    std::sscanf(text.data(), "%lf", &number);
    return number;
}

// The order of the branches is the priority: "Boolean", "Decimal", "String". Each compares its
// input with the output of its own kind, which spares the conversion while the value is unchanged.
// With no input connected, the outputs stay.
void Logics_Converter_Work(Logics_Converter& converter, double /*now*/, int /*pulse*/)
{
    // True on the first run and after a text that could not be stored. It forces an offer even
    // when input and output are equal: a first input of false matches the initial boolean, but the
    // text must still become "false".
    const bool stale = !converter.converted;
    if (converter.booleanInput.Connected()) {
        if (const bool flag = *converter.booleanInput; stale || flag != converter.boolean)
            Offer(converter, flag, flag, flag ? "true" : "false");
    } else if (converter.decimalInput.Connected()) {
        // The truth starts at 1, so 0.5 gives false and "0.5000".
        if (const double number = *converter.decimalInput; stale || number != converter.decimal)
            Offer(converter, number >= 1, number, Format("%2.4lf", number));
    } else if (converter.stringInput.Connected()) {
        if (const std::string_view text = *converter.stringInput; stale || text != converter.string.View())
            Offer(converter, SpellsTrue(text), NumberOf(text), text);
    }
}

/// A time since 1970, or else the present one, in a format of `strftime`.
struct Logics_TimeToString {
    Input<double> time;
    Input<wString> formatInput;
    Operand<bool> utc;
    wString string;
    wString format;

    static constexpr auto Ports()
    {
        using Self = Logics_TimeToString;
        return std::tuple{In("Time", &Self::time), In("Format", &Self::formatInput), In("UTC", &Self::utc),
                          Out("String", &Self::string)};
    }
};

/// In `g_StringBuffer`. Empty for a time that no calendar holds, and when the text does not fit.
std::string_view CalendarText(double seconds, const char* format, bool utc)
{
    // Saturation pulls a time that does not fit to the nearest limit, and then it no longer equals
    // the truncated input. That catches 1e30, and NaN too, because NaN equals nothing. A fraction
    // is only dropped: 10.9 becomes 10 and passes.
    const auto time = Saturate<time_t>(seconds);
    if (static_cast<double>(time) != std::trunc(seconds))
        return {};
    tm fields{};
    // Both return null when the year does not fit in a `tm`.
    if (!(utc ? gmtime_r : localtime_r)(&time, &fields))
        return {};
    // strftime returns 0 when the text does not fit, which makes the view empty. The view points
    // into the shared buffer, so it must be copied before the buffer is used again. Work does so
    // at once with SetText.
    return {g_StringBuffer.data(), std::strftime(g_StringBuffer.data(), g_StringBuffer.size(), format, &fields)};
}

int Logics_TimeToString_Initialize(Logics_TimeToString& stamp, LogicsBlock& block)
{
    block.workDivisor = kOnPulsesOnly;
    std::string_view format;
    LogicsBlock_Read(block, "Format", format);
    LogicsBlock_Read(block, "UTC", stamp.utc);
    return SetText(stamp.format, format) ? 0 : -1;
}

void Logics_TimeToString_Work(Logics_TimeToString& stamp, double /*now*/, int /*pulse*/)
{
    if (stamp.formatInput.Connected())
        SetText(stamp.format, *stamp.formatInput);
    // A connected time of 0 is the start of 1970. Only a missing wire means the present.
    const double seconds = stamp.time.Connected() ? *stamp.time : static_cast<double>(SystemTime());
    SetText(stamp.string, CalendarText(seconds, stamp.format.CString(), stamp.utc.Latch()));
}

// Joins "Input1" and "Input2", which can be settings as well as wires.
struct Logics_StringConcat {
    Operand<wString> input1;
    Operand<wString> input2;
    wString output;
    wString draft; ///< The output is built here, because an input may be wired to it.

    static constexpr auto Ports()
    {
        using Self = Logics_StringConcat;
        return std::tuple{In("Input1", &Self::input1), In("Input2", &Self::input2), Out("Output", &Self::output)};
    }
};

int Logics_StringConcat_Initialize(Logics_StringConcat& concat, LogicsBlock& block)
{
    block.workDivisor = kOnPulsesOnly;
    LogicsBlock_Read(block, "Input1", concat.input1);
    LogicsBlock_Read(block, "Input2", concat.input2);
    return 0;
}

void Logics_StringConcat_Work(Logics_StringConcat& concat, double /*now*/, int /*pulse*/)
{
    // Only a complete draft is swapped in, so a failure keeps the last output. If the text were
    // built in the output itself, with "Input2" wired to it, an "Input1" of "x" would overwrite
    // the old "ab" before it was read, and "xab" could not result.
    if (wString_Set(concat.draft, concat.input1.Read()) == 0 && wString_Append(concat.draft, concat.input2.Read()) == 0)
        std::swap(concat.output, concat.draft);
}

/// Sixteen inputs as a list of "0" and "1", "Bit1" first.
struct Logics_16Bitstate {
    std::array<Input<bool>, 16> bits{};
    wString output;
    uint16_t word = 0; ///< What the output shows.

    static constexpr auto Ports()
    {
        return std::tuple{In("Bit%u", &Logics_16Bitstate::bits), Out("Output", &Logics_16Bitstate::output)};
    }
};

int Logics_16Bitstate_Initialize(Logics_16Bitstate& state, LogicsBlock& /*block*/)
{
    // This must show the same as the initial `word`, 0, because Work writes only when the word
    // changes. It also places the commas, which Work does not touch.
    return wString_Set(state.output, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}

void Logics_16Bitstate_Work(Logics_16Bitstate& state, double /*now*/, int /*pulse*/)
{
    uint16_t word = 0;
    for (unsigned bit = 0; bit < state.bits.size(); ++bit)
        BitHelper_SetBit16(word, bit, state.bits[bit].Or(false));
    if (word == std::exchange(state.word, word))
        return;
    // The digit of a bit stands at twice its index, with the commas between. Bits 0 and 2 alone
    // give a text that begins "1,0,1,0", and bit 15 writes character 30, the last of the 31.
    for (unsigned bit = 0; bit < state.bits.size(); ++bit)
        state.output.Characters()[2 * bit] = BitHelper_GetBit16(word, bit) ? '1' : '0';
}

} // namespace

extern const LogicsBlockType g_Logics_SecondsToString =
    BlockType<Logics_SecondsToString_Initialize, Logics_SecondsToString_Work>;
extern const LogicsBlockType g_Logics_Converter = BlockType<nullptr, Logics_Converter_Work>;
extern const LogicsBlockType g_Logics_TimeToString =
    BlockType<Logics_TimeToString_Initialize, Logics_TimeToString_Work>;
extern const LogicsBlockType g_Logics_StringConcat =
    BlockType<Logics_StringConcat_Initialize, Logics_StringConcat_Work>;
extern const LogicsBlockType g_Logics_16Bitstate = BlockType<Logics_16Bitstate_Initialize, Logics_16Bitstate_Work>;
