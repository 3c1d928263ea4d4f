#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

#include <cstdio>

namespace {

/// One text, offered as each of the three kinds of value.
struct Logics_Constant {
    bool boolean = false;
    double decimal = 0; ///< The number that the text begins with.
    wString string;

    static constexpr auto Ports()
    {
        using Self = Logics_Constant;
        return std::tuple{Out("Boolean", &Self::boolean), Out("Decimal", &Self::decimal), Out("String", &Self::string)};
    }
};

int Logics_Constant_Initialize(Logics_Constant& constant, LogicsBlock& block)
{
    std::string_view text;
    LogicsBlock_Read(block, "Value", text);
    if (wString_Set(constant.string, text) != 0)
        return -1;
    constant.boolean = SpellsTrue(text);
    std::sscanf(constant.string.CString(), "%lf", &constant.decimal);
    return 0;
}

/// The outputs never change.
constexpr auto Logics_Constant_Work = nullptr;

} // namespace

extern const LogicsBlockType g_Logics_Constant = BlockType<Logics_Constant_Initialize, Logics_Constant_Work>;
