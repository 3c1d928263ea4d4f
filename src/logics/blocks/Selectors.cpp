// The blocks that pass a value on, or hold it.

#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

/// Gives "Input2" while "Select" is true and "Input1" while it is false. Without "Select" it keeps its output.
template <class T>
struct Selector {
    Input<bool> select;
    Operand<T> input1;
    Operand<T> input2;
    T output{};

    static constexpr auto Ports()
    {
        return std::tuple{In("Select", &Selector::select), In("Input1", &Selector::input1),
                          In("Input2", &Selector::input2), Out("Output", &Selector::output)};
    }
};

// Reads settings for the two inputs only. "Select" has none, so it counts only when connected.
template <class T>
int Selector_Initialize(Selector<T>& selector, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Input1", selector.input1);
    LogicsBlock_Read(block, "Input2", selector.input2);
    return 0;
}

using Logics_DecimalSelector = Selector<double>;
using Logics_StringSelector = Selector<wString>;

constexpr auto Logics_DecimalSelector_Initialize = Selector_Initialize<double>;
constexpr auto Logics_StringSelector_Initialize = Selector_Initialize<wString>;

void Logics_DecimalSelector_Work(Logics_DecimalSelector& selector, double /*now*/, int /*pulse*/)
{
    // Tested before the inputs are latched, so without "Select" the pass leaves them alone too.
    if (!selector.select.Connected())
        return;
    // Both inputs are latched whichever is chosen; calls inside the conditional would latch just
    // the chosen one.
    const double first = selector.input1.Latch();
    const double second = selector.input2.Latch();
    selector.output = *selector.select ? second : first;
}

// Unlike the decimal block, this reads just the chosen input. If memory runs out the old text
// stays, and the next pass tries again.
void Logics_StringSelector_Work(Logics_StringSelector& selector, double /*now*/, int /*pulse*/)
{
    if (selector.select.Connected())
        SetText(selector.output, (*selector.select ? selector.input2 : selector.input1).Read());
}

/// Sample and hold: follows its input unless "Store" is false. The value outlasts a restart.
struct Logics_Memory {
    LogicsBlock* block = nullptr;
    Input<double> input;
    Input<bool> store;
    double value = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Memory;
        return std::tuple{In("Value", &Self::input), In("Store", &Self::store), Out("Value", &Self::value)};
    }
};

int Logics_Memory_Initialize(Logics_Memory& memory, LogicsBlock& block)
{
    // Fills the value that Work compares with: after 21.5 is restored, an input of 21.5 causes no
    // new write.
    LogicsBlock_Restore(block, "value", memory.value);
    return 0;
}

void Logics_Memory_Work(Logics_Memory& memory, double /*now*/, int /*pulse*/)
{
    // An unconnected "Store" counts as true. Equal values end the pass, which spares storage a
    // write on each one. With 20 held and 21 coming in, a false "Store" keeps 20; once it turns
    // true, the next pass takes 21.
    if (!memory.input.Connected() || !memory.store.Or(true) || *memory.input == memory.value)
        return;
    memory.value = *memory.input;
    // The key must match the one Initialize restores from.
    LogicsBlock_SetStorage_WLDEC(*memory.block, "value", memory.value);
}

} // namespace

extern const LogicsBlockType g_Logics_DecimalSelector =
    BlockType<Logics_DecimalSelector_Initialize, Logics_DecimalSelector_Work>;
extern const LogicsBlockType g_Logics_StringSelector =
    BlockType<Logics_StringSelector_Initialize, Logics_StringSelector_Work>;
extern const LogicsBlockType g_Logics_Memory = BlockType<Logics_Memory_Initialize, Logics_Memory_Work>;
