/*
 * Builds, runs and trains a fully connected feed-forward network that keeps its weights, outputs
 * and deltas in one block of doubles. `Allocate` cuts the block into three spans, and `LayerAt`
 * works out each layer's part of them from the sizes alone, so the two must agree on the layout. A
 * run puts the inputs at the front of the outputs and goes forward, each layer reading what the
 * one before it wrote. Training starts with a run, carries the deltas back from the last layer,
 * and only then changes weights. Both write into the network itself, so one network cannot serve
 * two such calls at once.
 */
#include "Libs/AI/wNeural.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

/// One layer's share of the network's arrays.
struct Layer {
    // The outputs of the layer before, or the network's own inputs for the first layer.
    std::span<const double> inputs;
    std::span<double> outputs;
    std::span<double> deltas;
    std::span<double> weights;

    /// The bias, then a weight for each input.
    std::span<double> WeightsOf(size_t neuron) const
    {
        // With 2 inputs each neuron has 3 weights, so those of neuron 1 start at 3.
        return weights.subspan(neuron * (inputs.size() + 1), inputs.size() + 1);
    }
};

/// The hidden layers count from 0, and the output layer follows them.
Layer LayerAt(const wNeural& net, size_t index)
{
    // Widened before multiplying, so that the products below are not formed in 32 bits.
    const size_t inputs = net.inputs;
    const size_t hidden = net.hidden;
    const size_t width = std::cmp_less(index, net.hidden_layers) ? net.hidden : net.outputs;
    const size_t fanIn = index == 0 ? inputs : hidden;
    const size_t neuronsBefore = index * hidden;
    // The first layer is set apart because its neurons read the inputs and not a hidden layer.
    // With 2 inputs, 2 hidden layers of 3 and 1 output, the output layer (index 2) starts at 3 * 3
    // + 1 * 3 * 4 = 21, and its 4 weights end at the total of 25.
    const size_t weightsBefore = index == 0 ? 0 : hidden * (inputs + 1) + (index - 1) * hidden * (hidden + 1);
    // Outputs begin with the network's inputs, but deltas have no place for them, hence the
    // different offsets. In the same example the output layer reads 5 to 7 and writes 8, and its
    // delta is at 6.
    return {.inputs = net.output.subspan(inputs + neuronsBefore - fanIn, fanIn),
            .outputs = net.output.subspan(inputs + neuronsBefore, width),
            .deltas = net.delta.subspan(neuronsBefore, width),
            .weights = net.weight.subspan(weightsBefore, width * (fanIn + 1))};
}

/// For a fault in the program, never in its input.
void Require(bool holds, const char* condition)
{
    if (holds)
        return;
    std::fprintf(stderr, "Assertion failed: %s\n", condition);
    std::abort();
}

/// The output layer, which must end where the arrays do.
Layer LastLayer(const wNeural& net)
{
    const Layer last = LayerAt(net, net.hidden_layers);
    Require(last.weights.end() - net.weight.begin() == net.total_weights, "w - net->weight == net->total_weights");
    Require(last.outputs.end() - net.output.begin() == net.total_neurons, "o - net->output == net->total_neurons");
    return last;
}

void Feed(const wNeural& net, const Layer& layer, wNeuralActivation activation)
{
    for (size_t neuron = 0; neuron < layer.outputs.size(); ++neuron) {
        const std::span weights = layer.WeightsOf(neuron);
        // The bias works as a weight on a constant input of -1. Weights 0.5, 1 and 2 with inputs 1
        // and 0.25 give -0.5 + 1 + 0.5 = 1.
        const double sum =
            std::inner_product(layer.inputs.begin(), layer.inputs.end(), weights.begin() + 1, -weights[0]);
        layer.outputs[neuron] = activation(net, sum);
    }
}

void PropagateBack(const Layer& layer, const Layer& next)
{
    for (size_t neuron = 0; neuron < layer.outputs.size(); ++neuron) {
        double blame = 0;
        // Skips the follower's bias to reach the weight by which it reads this neuron. The
        // followers' deltas must be ready, so layers are handled from the last to the first.
        for (size_t follower = 0; follower < next.deltas.size(); ++follower)
            blame += next.deltas[follower] * next.WeightsOf(follower)[1 + neuron];
        const double output = layer.outputs[neuron];
        // `output * (1 - output)` is the slope of the sigmoid, found from its result alone. An
        // output of 0.8 with a blame of 0.5 gives 0.08.
        layer.deltas[neuron] = output * (1 - output) * blame;
    }
}

void Adjust(const Layer& layer, double learningRate)
{
    for (size_t neuron = 0; neuron < layer.deltas.size(); ++neuron) {
        const std::span weights = layer.WeightsOf(neuron);
        const double step = layer.deltas[neuron] * learningRate;
        // Moves against the other weights, because `Feed` subtracts the bias.
        weights[0] -= step;
        for (size_t input = 0; input < layer.inputs.size(); ++input)
            weights[1 + input] += step * layer.inputs[input];
    }
}

/// In doubles, which no sizes can overflow and which are exact for every total that fits.
double CountWeights(double inputs, double layers, double hidden, double outputs)
{
    // Without hidden layers the outputs read the inputs directly, and `hidden` plays no part.
    if (layers == 0)
        return outputs * (inputs + 1);
    return hidden * (inputs + 1) + (layers - 1) * hidden * (hidden + 1) + outputs * (hidden + 1);
}

/// A network whose weights are all 0.
Owned<wNeural> Allocate(int32_t inputs, int32_t layers, int32_t hidden, int32_t outputs)
{
    if (inputs < 1 || outputs < 1 || layers < 0 || (layers > 0 && hidden < 1))
        return nullptr;
    const double weights = CountWeights(inputs, layers, hidden, outputs);
    const double deltas = static_cast<double>(layers) * hidden + outputs;
    const double neurons = inputs + deltas;
    const double values = weights + neurons + deltas;
    // Checked before the casts below, so that both totals fit their 32-bit fields and the block's
    // size in bytes can be addressed.
    if (weights > INT32_MAX || neurons > INT32_MAX || values * sizeof(double) > static_cast<double>(PTRDIFF_MAX))
        return nullptr;

    Owned<wNeural> net = MakeOwned<wNeural>();
    Owned<double[]> memory = MakeOwnedArray<double>(static_cast<size_t>(values));
    if (!net || !memory)
        return nullptr;
    *net = {.inputs = inputs,
            .hidden_layers = layers,
            .hidden = hidden,
            .outputs = outputs,
            .total_weights = static_cast<int32_t>(weights),
            .total_neurons = static_cast<int32_t>(neurons),
            .memory = std::move(memory)};

    // Weights, then outputs, then deltas, with no gap. The example of 2 inputs, two layers of 3
    // and 1 output takes 25 + 9 + 7 = 41 values.
    const std::span all(net->memory.get(), static_cast<size_t>(values));
    net->weight = all.first(net->total_weights);
    net->output = all.subspan(net->total_weights, net->total_neurons);
    net->delta = all.last(net->total_neurons - inputs);
    return net;
}

} // namespace

double wNeural_act_sigmoid(const wNeural& /*net*/, double sum)
{
    // Beyond this, exp(-sum) is under 3e-20, too small to change 1 in a double, so the upper side
    // loses nothing. The lower side becomes exactly 0.
    constexpr double kFlatBeyond = 45;
    if (std::abs(sum) > kFlatBeyond)
        return sum > 0 ? 1 : 0;
    return 1 / (1 + std::exp(-sum));
}

double wNeural_act_linear(const wNeural& /*net*/, double sum)
{
    return sum;
}

double wNeural_act_threshold(const wNeural& /*net*/, double sum)
{
    return sum > 0 ? 1 : 0;
}

// Looks the function up at each call. It must not itself be set as `activation_hidden`, or it
// would call itself without end.
double wNeural_act_hidden_indirect(const wNeural& net, double sum)
{
    return net.activation_hidden(net, sum);
}

double wNeural_act_output_indirect(const wNeural& net, double sum)
{
    return net.activation_output(net, sum);
}

Owned<wNeural> wNeural_init(int32_t inputs, int32_t hidden_layers, int32_t hidden, int32_t outputs)
{
    Owned<wNeural> net = Allocate(inputs, hidden_layers, hidden, outputs);
    if (net)
        wNeural_randomize(*net);
    return net;
}

// The copy gets its own block, and the values are copied into it, because spans taken over from
// `net` would still point at the memory of `net`.
Owned<wNeural> wNeural_copy(const wNeural& net)
{
    Owned<wNeural> copy = Allocate(net.inputs, net.hidden_layers, net.hidden, net.outputs);
    if (!copy)
        return nullptr;
    copy->activation_hidden = net.activation_hidden;
    copy->activation_output = net.activation_output;
    std::ranges::copy(net.weight, copy->weight.begin());
    std::ranges::copy(net.output, copy->output.begin());
    std::ranges::copy(net.delta, copy->delta.begin());
    return copy;
}

void wNeural_free(Owned<wNeural>& net)
{
    net.reset();
}

void wNeural_randomize(wNeural& net)
{
    // Divides by the largest value that `rand` gives on glibc, for weights from -0.5 to 0.5.
    // Nothing here seeds `rand`, so the sequence depends on the rest of the program.
    for (double& weight : net.weight)
        weight = std::rand() / 2147483647.0 - 0.5;
}

// `inputs` must hold at least `net.inputs` values, and further ones are ignored. The result is a
// view into the network, which the next run or training overwrites.
std::span<const double> wNeural_run(wNeural& net, std::span<const double> inputs)
{
    std::ranges::copy(inputs.first(net.inputs), net.output.begin());
    for (int32_t index = 0; index < net.hidden_layers; ++index)
        Feed(net, LayerAt(net, index), net.activation_hidden);
    const Layer last = LastLayer(net);
    Feed(net, last, net.activation_output);
    return last.outputs;
}

// One step for one example. `desired` needs a value for each output.
void wNeural_train(wNeural& net, std::span<const double> inputs, std::span<const double> desired, double learningRate)
{
    wNeural_run(net, inputs);

    const Layer last = LastLayer(net);
    for (size_t neuron = 0; neuron < last.outputs.size(); ++neuron) {
        const double output = last.outputs[neuron];
        const double error = desired[neuron] - output;
        // A linear output has a slope of 1, so its error counts in full. Otherwise the sigmoid's
        // slope scales it: 1 wanted and 0.5 reached gives 0.5 * 0.5 * 0.5 = 0.125.
        last.deltas[neuron] = net.activation_output == wNeural_act_linear ? error : error * output * (1 - output);
    }

    // Every delta comes from the weights as they were, before any is adjusted.
    for (int32_t index = net.hidden_layers; index > 0; --index)
        PropagateBack(LayerAt(net, index - 1), LayerAt(net, index));
    // The order of the layers no longer matters, since adjusting reads only deltas and outputs,
    // which stay as they are.
    for (int32_t index = net.hidden_layers; index >= 0; --index)
        Adjust(LayerAt(net, index), learningRate);
}

void wNeural_print(const wNeural& net)
{
    constexpr const char* kSeparator = "\r\n------------------------------------------------\r";
    // `puts` adds the line feed that completes the final `\r`.
    std::puts(kSeparator);
    std::printf("Inputs: %i, Hidden layers: %i, Hidden: %i, Outputs: %i\r\n", net.inputs, net.hidden_layers, net.hidden,
                net.outputs);
    std::printf("ADDED: %2.2lf\r\n", std::accumulate(net.weight.begin(), net.weight.end(), 0.0));
    std::puts(kSeparator);
}
