// The boolean gates.

#include "logics/LogicsBlockType.h"

namespace {

/// Combines two inputs. Each of the three ports can be inverted; an unconnected input is false before that.
struct Gate {
    Input<bool> input1;
    Input<bool> input2;
    bool output = false;
    bool invertInput1 = false;
    bool invertInput2 = false;
    bool invertOutput = false;

    static constexpr auto Ports()
    {
        return std::tuple{In("Input1", &Gate::input1), In("Input2", &Gate::input2), Out("Output", &Gate::output)};
    }
};

// Shared by the three gates with two inputs, which differ only in their operation.
int Gate_Initialize(Gate& gate, LogicsBlock& block)
{
    LogicsBlock_Read(block, "InvertInput1", gate.invertInput1);
    LogicsBlock_Read(block, "InvertInput2", gate.invertInput2);
    LogicsBlock_Read(block, "InvertOutput", gate.invertOutput);
    return 0;
}

template <class Operation>
void Gate_Work(Gate& gate, double /*now*/, int /*pulse*/)
{
    // Comparing with `!=` flips the value when the flag is set. The default for an unconnected
    // input is applied first, so with "InvertInput2" set and "Input2" unconnected, `b` is true and
    // an AND gate passes `a` on.
    const bool a = gate.input1.Or(false) != gate.invertInput1;
    const bool b = gate.input2.Or(false) != gate.invertInput2;
    gate.output = Operation()(a, b) != gate.invertOutput;
}

constexpr auto Logics_AND_Initialize = Gate_Initialize;
constexpr auto Logics_OR_Initialize = Gate_Initialize;
constexpr auto Logics_XOR_Initialize = Gate_Initialize;

constexpr auto Logics_AND_Work = Gate_Work<std::logical_and<>>;
constexpr auto Logics_OR_Work = Gate_Work<std::logical_or<>>;
// On two bools "not equal" is exclusive or: true when exactly one of them is true.
constexpr auto Logics_XOR_Work = Gate_Work<std::not_equal_to<>>;

/// Inverts its input. Unconnected, it gives false.
struct Logics_NOT {
    Input<bool> input;
    bool output = false;

    static constexpr auto Ports()
    {
        return std::tuple{In("Input", &Logics_NOT::input), Out("Output", &Logics_NOT::output)};
    }
};

void Logics_NOT_Work(Logics_NOT& gate, double /*now*/, int /*pulse*/)
{
    // The default is inverted too, so it has to be true for an unconnected gate to give false.
    gate.output = !gate.input.Or(true);
}

} // namespace

// A const at namespace scope is private to its source file unless it is declared `extern`.
extern const LogicsBlockType g_Logics_AND = BlockType<Logics_AND_Initialize, Logics_AND_Work>;
extern const LogicsBlockType g_Logics_OR = BlockType<Logics_OR_Initialize, Logics_OR_Work>;
extern const LogicsBlockType g_Logics_XOR = BlockType<Logics_XOR_Initialize, Logics_XOR_Work>;
// Has no constants to read, hence no initializer.
extern const LogicsBlockType g_Logics_NOT = BlockType<nullptr, Logics_NOT_Work>;
