/*
 * Runs gate blocks against expected outputs: the two-input ones through all four input rows on
 * live variables, then the inversions and open inputs of one of them, and last the one-input gate
 * through a story of rows.
 */
#include "logics/blocks/BlockTest.h"

namespace {

enum : uint32_t { kAND = 201, kOR = 202, kXOR = 203, kNOT = 204 };

using Gates = BlockTest;

TEST_F(Gates, FollowTheirTruthTables)
{
    const struct {
        uint32_t type;
        bool outputs[4];
    } gates[] = {{kAND, {0, 0, 0, 1}}, {kOR, {0, 1, 1, 1}}, {kXOR, {0, 1, 1, 0}}};

    bool a = false, b = false;
    for (const auto& gate : gates) {
        Load(gate.type);
        Connect("Input1", a);
        Connect("Input2", b);
        for (int row = 0; row < 4; ++row) {
            // Bit 0 drives Input1 and bit 1 Input2, so row 2 is false and true. Connect took the
            // variables by reference, so a plain write reaches the block at the next Step.
            a = row & 1;
            b = row & 2;
            Step();
            EXPECT_EQ(Output<bool>("Output"), gate.outputs[row]) << "type " << gate.type << ", row " << row;
        }
    }
}

TEST_F(Gates, InvertEachPortAndTakeAnOpenInputAsFalse)
{
    Check(kAND, {
                    {"", "", "Output=false"},
                    {"InvertInput1=true InvertInput2=true", "", "Output=true"},
                    {"InvertInput1=true", "Input1=false Input2=true", "Output=true"},
                    {"InvertInput2=true", "Input1=false Input2=true", "Output=false"},
                    {"InvertOutput=true", "Input1=true Input2=true", "Output=false"},
                });
}

TEST_F(Gates, NotIsFalseWhileUnconnected)
{
    // An open input is not the same as false here: false gives true, while none gives false.
    Load(kNOT);
    Play({
        {0, "", "Output=false"},
        {0, "Input=true", "Output=false"},
        {0, "Input=false", "Output=true"},
        {0, "Input=none", "Output=false"},
    });
}

} // namespace
