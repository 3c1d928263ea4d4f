/*
 * Trains a network block through its inputs and checks when learning starts, pauses and ends, and
 * that sizes it cannot use leave it idle with an output of 0.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kNeuralNetwork = 1501;

using NeuralNetwork = BlockTest;

TEST_F(NeuralNetwork, LearnsFromAnEdgeUntilItIsCloseEnough)
{
    Load(kNeuralNetwork);
    // Learning outlasts the falling Learn input, and NaN in an input or in the expected value does
    // not end it either.
    Play({{0, "Input1=0.5 Input8=1 Expected=80 Learn=false", "Learning=false Error=0"},
          {1, "Learn=true", "Learning=true Error=0"},
          {1, "Learn=false Input2=nan", "Learning=true"},
          {1, "Input2=0 Expected=nan", "Learning=true"},
          {1, "Expected=80", "Learning=true"}});
    // The error keeps its sign: output minus expected.
    EXPECT_NEAR(Output<double>("Error"), Output<double>("Output") - 80, 1e-9);
    Run(20);
    Expect("Learning=false Output~80.0 Error=0");
}

TEST_F(NeuralNetwork, WithoutAThresholdItTrainsOnTheEdgeOnly)
{
    Load(kNeuralNetwork, "AutoLearnThreshold=0 LearnIterations=1e9");
    Play({{0, "Expected=-500 Learn=true", "Learning=true"}});
    // A billion iterations are asked for, yet the single pass returns with the output still
    // between 1 and 10, and later passes leave it alone.
    const double trained = Output<double>("Output");
    EXPECT_GT(trained, 1);
    EXPECT_LT(trained, 10);
    Run(1);
    EXPECT_EQ(Output<double>("Output"), trained);
}

TEST_F(NeuralNetwork, DoesNothingWithImpossibleSizes)
{
    // Two layers of 65536 need 2^32 weights between them, one more than a 32-bit count can hold.
    Check(kNeuralNetwork, {{"HiddenSize=0", "Expected=5 Learn=true", "Output=0 Learning=false"},
                           {"HiddenLayers=2 HiddenSize=65536", "", "Output=0"},
                           {"HiddenLayers=1e30 HiddenSize=1e30", "", "Output=0"}});
}

} // namespace
