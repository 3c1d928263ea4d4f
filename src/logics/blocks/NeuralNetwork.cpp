#include "Libs/AI/wNeural.h"
#include "Libs/Clock.h"
#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

#include <cstdlib>

namespace {

constexpr int32_t kInputCount = 8;
constexpr double kMaxIterations = 1000;

using Sample = std::array<double, kInputCount>;

/// Learns to map eight inputs onto a percentage. A rising "Learn" trains it towards "Expected", and it goes on at
/// every pass until the error is within "AutoLearnThreshold". What it has learnt is gone after a reload.
struct Logics_NeuralNetwork {
    std::array<Input<double>, kInputCount> inputs{};
    Input<double> expected;
    Input<bool> learn;
    double output = 0;
    double error = 0;
    bool learning = false;
    int32_t iterations = 0; ///< Training steps in one pass.
    double learningRate = 0.1;
    double autoLearnThreshold = 0.01; ///< At 0 or less it trains on the edge only, and "Learning" never falls.
    Owned<wNeural> network;           ///< None when the sizes were refused.
    Edge learnEdge;
    bool autoLearning = false;

    static constexpr auto Ports()
    {
        using Self = Logics_NeuralNetwork;
        return std::tuple{In("Input%i", &Self::inputs), In("Expected", &Self::expected),
                          In("Learn", &Self::learn),    Out("Output", &Self::output),
                          Out("Error", &Self::error),   Out("Learning", &Self::learning)};
    }
};

double Predict(Logics_NeuralNetwork& learner, const Sample& sample)
{
    return wNeural_run(*learner.network, sample).front() * 100;
}

/// Never with a value that is not finite: one such step would spoil every weight for good.
bool ShouldTrain(Logics_NeuralNetwork& learner, const Sample& sample)
{
    if (!learner.expected.Connected() || !learner.learn.Connected())
        return false;
    const bool asked = learner.learnEdge.Rises(learner.learn) || learner.autoLearning;
    return asked && !std::isnan(*learner.expected) &&
           std::ranges::all_of(sample, [](double value) { return std::isfinite(value); });
}

void Train(Logics_NeuralNetwork& learner, const Sample& sample)
{
    const double target = Limit(*learner.expected, 0, 100) / 100;
    for (int32_t step = 0; step < learner.iterations; ++step)
        wNeural_train(*learner.network, sample, {&target, 1}, learner.learningRate);
    learner.output = Predict(learner, sample);

    if (learner.autoLearning) {
        learner.error = learner.output - target * 100;
        if (std::abs(learner.error) <= learner.autoLearnThreshold)
            learner.learning = learner.autoLearning = false;
    } else {
        learner.error = 0;
        learner.learning = true;
        learner.autoLearning = learner.autoLearnThreshold > 0;
    }
}

int Logics_NeuralNetwork_Initialize(Logics_NeuralNetwork& learner, LogicsBlock& block)
{
    double hiddenLayers = 1, hiddenSize = 2, iterations = 50;
    LogicsBlock_Read(block, "HiddenLayers", hiddenLayers);
    LogicsBlock_Read(block, "HiddenSize", hiddenSize);
    LogicsBlock_Read(block, "LearnIterations", iterations);
    LogicsBlock_Read(block, "LearningRate", learner.learningRate);
    LogicsBlock_Read(block, "AutoLearnThreshold", learner.autoLearnThreshold);
    learner.iterations = Saturate<int32_t>(Limit(iterations, 1, kMaxIterations));

    std::srand(static_cast<unsigned>(SystemTime()));
    learner.network = wNeural_init(kInputCount, Saturate<int32_t>(hiddenLayers), Saturate<int32_t>(hiddenSize), 1);
    return 0;
}

void Logics_NeuralNetwork_Work(Logics_NeuralNetwork& learner, double /*now*/, int /*pulse*/)
{
    if (!learner.network)
        return;
    Sample sample;
    std::ranges::transform(learner.inputs, sample.begin(), [](const Input<double>& input) { return input.Or(0); });

    if (ShouldTrain(learner, sample))
        return Train(learner, sample);
    learner.output = Predict(learner, sample);
    learner.error = 0;
}

} // namespace

extern const LogicsBlockType g_Logics_NeuralNetwork =
    BlockType<Logics_NeuralNetwork_Initialize, Logics_NeuralNetwork_Work>;
