#include "logics/blocks/BlockTypes.h"

#define BLOCK(number, name) extern const LogicsBlockType g_Logics_##name;
#include "logics/blocks/BlockTypes.inc"
#undef BLOCK

LogicsBlockType BlockTypes_Find(uint32_t number)
{
    // As a switch, so that a number given out twice does not compile.
    switch (number) {
#define BLOCK(number, name)                                                                                            \
    case number:                                                                                                       \
        return g_Logics_##name;
#include "logics/blocks/BlockTypes.inc"
#undef BLOCK
    }
    return nullptr;
}
