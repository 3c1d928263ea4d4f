#pragma once

#include "Libs/WAllocator.h"

#include <cstdint>
#include <span>
#include <string_view>

struct wNeural;

/// Turns a neuron's weighted sum into its output.
using wNeuralActivation = double (*)(const wNeural& net, double sum);

double wNeural_act_sigmoid(const wNeural& net, double sum);
double wNeural_act_linear(const wNeural& net, double sum);
double wNeural_act_threshold(const wNeural& net, double sum);

// These call whichever activation the network has.
double wNeural_act_hidden_indirect(const wNeural& net, double sum);
double wNeural_act_output_indirect(const wNeural& net, double sum);

/// A small fully connected feed-forward network, trained by back-propagation.
struct wNeural {
    int32_t inputs = 0;
    int32_t hidden_layers = 0;
    int32_t hidden = 0; ///< Neurons in each hidden layer.
    int32_t outputs = 0;
    wNeuralActivation activation_hidden = wNeural_act_sigmoid; ///< Training takes it for the sigmoid.
    wNeuralActivation activation_output = wNeural_act_sigmoid; ///< Likewise, unless it is the linear one.
    int32_t total_weights = 0;
    int32_t total_neurons = 0; ///< The inputs count too.

    // Each runs layer by layer, neuron by neuron.
    std::span<double> weight; ///< A neuron's bias, which is subtracted, then one for each value of the layer before.
    std::span<double> output; ///< Begins with a copy of the inputs.
    std::span<double> delta;  ///< The inputs have none.
    Owned<double[]> memory;   ///< Holds all three.
};

/// A network with random weights. Empty without inputs or outputs, with hidden layers that have no neurons, when a
/// total does not fit in 31 bits, or without memory.
[[nodiscard]] Owned<wNeural> wNeural_init(int32_t inputs, int32_t hidden_layers, int32_t hidden, int32_t outputs);

/// Empty without memory.
[[nodiscard]] Owned<wNeural> wNeural_copy(const wNeural& net);

void wNeural_free(Owned<wNeural>& net);

/// Draws every weight from -0.5 to 0.5, by `rand`.
void wNeural_randomize(wNeural& net);

/// Takes one value for each input. The outputs are valid until the next run.
std::span<const double> wNeural_run(wNeural& net, std::span<const double> inputs);

/// One step towards `desired`, which holds one value for each output.
void wNeural_train(wNeural& net, std::span<const double> inputs, std::span<const double> desired, double learningRate);

/// Prints the sizes and the sum of the weights.
void wNeural_print(const wNeural& net);

// The file is big-endian: a byte each for version and type, the four sizes in 32 bits, and the weights as doubles.

/// Returns 0; -99, printed, when the file cannot be opened or written.
[[nodiscard]] int wNeural_write(const wNeural& net, std::string_view path);

/// Returns 0; -1 for another version; -2 for another type; -3 when `wNeural_init` refuses the sizes; -99, printed,
/// when the file cannot be opened or read. Only a whole network reaches `out`.
[[nodiscard]] int wNeural_read(Owned<wNeural>& out, std::string_view path);
