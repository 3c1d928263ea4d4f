#include "Libs/AI/wNeural.h"
#include "support/Disk.h"
#include "support/Support.h"

#include <cmath>

namespace {

std::string FileOf(std::string_view hex)
{
    const std::vector<uint8_t> bytes = FromHex(hex);
    return {bytes.begin(), bytes.end()};
}

TEST(wNeural, CountsItsSizesAndRefusesWhatDoesNotFit)
{
    const struct {
        int32_t inputs, layers, hidden, outputs, weights, neurons;
    } cases[] = {
        {2, 0, 0, 1, 3, 3}, {8, 1, 2, 1, 21, 11},       {2, 3, 4, 2, 62, 16},
        {0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0},         {1, -1, 1, 1, 0, 0},
        {1, 1, 0, 1, 0, 0}, {65535, 0, 0, 65536, 0, 0}, {1, INT32_MAX, INT32_MAX, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const Owned<wNeural> net = wNeural_init(c.inputs, c.layers, c.hidden, c.outputs);
        EXPECT_EQ(net ? net->total_weights : 0, c.weights) << "row " << &c - cases;
        EXPECT_EQ(net ? net->total_neurons : 0, c.neurons) << "row " << &c - cases;
    }
}

TEST(wNeural, RunsItsWeightsInOrder)
{
    const Owned<wNeural> net = wNeural_init(2, 1, 2, 1);
    std::ranges::copy(std::array{1, 2, 3, 4, 5, 6, 7, 8, 9}, net->weight.begin());
    net->activation_hidden = net->activation_output = wNeural_act_linear;
    EXPECT_EQ(wNeural_run(*net, std::array{1.0, 10.0})[0], -7 + 8 * 31 + 9 * 61);

    EXPECT_EQ(wNeural_act_sigmoid(*net, -50), 0);
    EXPECT_EQ(wNeural_act_sigmoid(*net, 0), 0.5);
    EXPECT_EQ(wNeural_act_sigmoid(*net, 50), 1);
}

TEST(wNeural, TrainingStepsDownTheGradientOfTheSquaredError)
{
    const std::array inputs{0.3, -0.8}, desired{0.9, 0.2};
    const auto lossWith = [&](const wNeural& net, size_t weight, double nudge) {
        const Owned<wNeural> probe = wNeural_copy(net);
        probe->weight[weight] += nudge;
        const std::span outputs = wNeural_run(*probe, inputs);
        return (std::pow(desired[0] - outputs[0], 2) + std::pow(desired[1] - outputs[1], 2)) / 2;
    };
    for (const int32_t layers : {0, 1, 3}) {
        for (const wNeuralActivation activation : {wNeural_act_sigmoid, wNeural_act_linear}) {
            const Owned<wNeural> before = wNeural_init(2, layers, 3, 2);
            before->activation_output = activation;
            const Owned<wNeural> after = wNeural_copy(*before);
            wNeural_train(*after, inputs, desired, 0.5);
            for (size_t i = 0; i < before->weight.size(); ++i) {
                const double slope = (lossWith(*before, i, 1e-5) - lossWith(*before, i, -1e-5)) / 2e-5;
                EXPECT_NEAR(after->weight[i] - before->weight[i], -0.5 * slope, 1e-9) << layers << " layers, " << i;
            }
        }
    }
}

TEST(wNeural, FileHoldsSizesAndWeights)
{
    const std::string file = FileOf("01 02 00000001 00000000 00000007 00000001 3ff0000000000000 c004000000000000");
    WriteFile("in", file);
    Owned<wNeural> net;
    ASSERT_EQ(wNeural_read(net, "in"), 0);
    EXPECT_EQ(net->weight[1], -2.5);
    EXPECT_EQ(wNeural_write(*net, "out"), 0);
    EXPECT_EQ(ReadFile("out"), file);

    EXPECT_EQ(wNeural_write(*net, "missing/out"), -99);
    const FailingFileCall failure(FileCall::Close);
    net->weight[1] = 0;
    EXPECT_EQ(wNeural_write(*net, "out"), -99);
    EXPECT_EQ(ReadFile("out"), file);
}

TEST(wNeural, RefusesABrokenFile)
{
    const struct {
        const char* hex;
        int code;
        const char* message;
    } cases[] = {
        {"02 02", -1, ""},
        {"01 03", -2, ""},
        {"01 02 ffffffff 00000000 00000000 00000001", -3, ""},
        {"01 02 0000ffff 00000000 00000000 00010000", -3, ""},
        {"01 02 00000001 00", -99, "ASSERT_FILE_IO_ERROR: File_ReadUInt32(file, &hidden_layers) failed at "},
        {"01 02 00000001 00000000 00000000 00000001 3ff0000000000000", -99, " (wNeural_read)\n"},
    };
    for (const auto& c : cases) {
        WriteFile("in", FileOf(c.hex));
        Owned<wNeural> net;
        EXPECT_TRUE(Contains(ConsoleOf([&] { EXPECT_EQ(wNeural_read(net, "in"), c.code); }), c.message)) << c.hex;
        EXPECT_FALSE(net) << c.hex;
    }
}

} // namespace
