// The blocks that compute with two numbers.

#include "logics/LogicsBlockType.h"

#include <cmath>

namespace {

/// One arithmetic operation. "Error" tells that the output is not a number.
struct Logics_Math {
    enum class Type : uint32_t { Add, Subtract, Multiply, Divide, Remainder, Absolute, Floor, Ceiling, Sine, Cosine };

    Operand<double> input1;
    Operand<double> input2;
    double output = 0;
    bool error = false;
    Type type = Type::Add;

    static constexpr auto Ports()
    {
        using Self = Logics_Math;
        return std::tuple{In("Input1", &Self::input1), In("Input2", &Self::input2), Out("Output", &Self::output),
                          Out("Error", &Self::error)};
    }
};

int Logics_Math_Initialize(Logics_Math& math, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Type", math.type);
    LogicsBlock_Read(block, "Input1", math.input1);
    LogicsBlock_Read(block, "Input2", math.input2);
    return 0;
}

void Logics_Math_Work(Logics_Math& math, double /*now*/, int /*pulse*/)
{
    const double a = math.input1.Latch();
    const double b = math.input2.Latch();

    // A division by zero gives 0, and is no error. An unknown type leaves the output alone.
    // clang-format off
    switch (math.type) {
        using enum Logics_Math::Type;
    case Add:       math.output = a + b; break;
    case Subtract:  math.output = a - b; break;
    case Multiply:  math.output = a * b; break;
    case Divide:    math.output = a != 0 && b != 0 ? a / b : 0; break;
    case Remainder: math.output = a != 0 && b != 0 ? std::fmod(a, b) : 0; break;
    case Absolute:  math.output = std::fabs(a); break;
    case Floor:     math.output = std::floor(a); break;
    case Ceiling:   math.output = std::ceil(a); break;
    case Sine:      math.output = std::sin(a); break;
    case Cosine:    math.output = std::cos(a); break;
    }
    // clang-format on
    math.error = std::isnan(math.output);
}

/// Compares exactly. With an unknown type it stays false.
struct Logics_If {
    enum class Type : uint32_t { Equal, Greater, Less, GreaterOrEqual, LessOrEqual };

    Operand<double> input1;
    Operand<double> input2;
    bool output = false;
    Type type = Type::Equal;

    static constexpr auto Ports()
    {
        using Self = Logics_If;
        return std::tuple{In("Input1", &Self::input1), In("Input2", &Self::input2), Out("Output", &Self::output)};
    }
};

int Logics_If_Initialize(Logics_If& test, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Type", test.type);
    LogicsBlock_Read(block, "Input1", test.input1);
    LogicsBlock_Read(block, "Input2", test.input2);
    return 0;
}

void Logics_If_Work(Logics_If& test, double /*now*/, int /*pulse*/)
{
    const double a = test.input1.Latch();
    const double b = test.input2.Latch();

    // clang-format off
    switch (test.type) {
        using enum Logics_If::Type;
    case Equal:          test.output = a == b; break;
    case Greater:        test.output = a > b; break;
    case Less:           test.output = a < b; break;
    case GreaterOrEqual: test.output = a >= b; break;
    case LessOrEqual:    test.output = a <= b; break;
    }
    // clang-format on
}

/// The record of `Logics_Min` and `Logics_MAX`: the lesser or the greater of two weighted inputs.
/// "Selected" is true for the second, which also wins a tie.
struct Extreme {
    Operand<double> input1{1.0};
    Operand<double> input2{1.0};
    double output = 0;
    bool selected = false;
    double factor1 = 1.0;
    double factor2 = 1.0;

    static constexpr auto Ports()
    {
        using Self = Extreme;
        return std::tuple{In("Input1", &Self::input1), In("Input2", &Self::input2), Out("Output", &Self::output),
                          Out("Selected", &Self::selected)};
    }
};

int Extreme_Initialize(Extreme& extreme, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Input1", extreme.input1);
    LogicsBlock_Read(block, "Input2", extreme.input2);
    LogicsBlock_Read(block, "Factor1", extreme.factor1);
    LogicsBlock_Read(block, "Factor2", extreme.factor2);
    return 0;
}

template <class Beats>
void Extreme_Work(Extreme& extreme, double /*now*/, int /*pulse*/)
{
    const double a = extreme.input1.Read() * extreme.factor1;
    const double b = extreme.input2.Read() * extreme.factor2;
    extreme.selected = !Beats()(a, b);
    extreme.output = extreme.selected ? b : a;
}

constexpr auto Logics_Min_Initialize = Extreme_Initialize;
constexpr auto Logics_MAX_Initialize = Extreme_Initialize;

constexpr auto Logics_Min_Work = Extreme_Work<std::less<>>;
constexpr auto Logics_MAX_Work = Extreme_Work<std::greater<>>;

/// A weighted mean. "Percent" is the weight of the first input.
struct Logics_Average {
    Operand<double> input1{1.0};
    Operand<double> input2{1.0};
    Operand<double> percent{50.0};
    double output = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Average;
        return std::tuple{In("Input1", &Self::input1), In("Input2", &Self::input2), In("Percent", &Self::percent),
                          Out("Output", &Self::output)};
    }
};

int Logics_Average_Initialize(Logics_Average& average, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Input1", average.input1);
    LogicsBlock_Read(block, "Input2", average.input2);
    LogicsBlock_Read(block, "Percent", average.percent);
    return 0;
}

void Logics_Average_Work(Logics_Average& average, double /*now*/, int /*pulse*/)
{
    const double fraction = average.percent.Latch() / 100;
    average.output = fraction * average.input1.Latch() + (1 - fraction) * average.input2.Latch();
}

} // namespace

extern const LogicsBlockType g_Logics_Math = BlockType<Logics_Math_Initialize, Logics_Math_Work>;
extern const LogicsBlockType g_Logics_If = BlockType<Logics_If_Initialize, Logics_If_Work>;
extern const LogicsBlockType g_Logics_Min = BlockType<Logics_Min_Initialize, Logics_Min_Work>;
extern const LogicsBlockType g_Logics_MAX = BlockType<Logics_MAX_Initialize, Logics_MAX_Work>;
extern const LogicsBlockType g_Logics_Average = BlockType<Logics_Average_Initialize, Logics_Average_Work>;
