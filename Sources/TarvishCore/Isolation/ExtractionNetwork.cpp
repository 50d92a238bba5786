/*
 * Loads the weights, settles on one kernel when the network is constructed, and runs that kernel
 * on each call to extract. The constructor takes the first kernel that matches the wanted
 * instruction set, so an empty wish gets the head of the list. extract brings the input to the
 * length the kernel requires, lends it a worker team for the call, and cuts the result back to the
 * input's length.
 */
#include "TarvishCore/Isolation/ExtractionNetwork.h"

#include "TarvishCore/Isolation/ExtractionKernel.h"
#include "TarvishCore/Isolation/ExtractionWeights.h"
#include "TarvishCore/Isolation/SafeTensors.h"

#include <algorithm>
#include <stdexcept>

namespace tarvish {

struct ExtractionNetwork::State {
    State(const std::filesystem::path& path, Options options) : file(path), weights(file), options(std::move(options)) {}

    // Must stay declared before weights: members are initialised in declaration order, and weights
    // is built from file.
    SafeTensors file;
    ExtractionWeights weights;
    Options options;
    ExtractionKernel kernel{};
    std::string instructionSet;
};

ExtractionNetwork::ExtractionNetwork(const std::filesystem::path& weights) : ExtractionNetwork(weights, Options{}) {}

ExtractionNetwork::ExtractionNetwork(const std::filesystem::path& weights, Options options)
    : state_(std::make_unique<State>(weights, std::move(options))) {
    const std::vector<ExtractionKernel> kernels = ExtractionKernel::available();
    const std::string& wanted = state_->options.instructionSet;
    const auto chosen = std::find_if(kernels.begin(), kernels.end(), [&](const ExtractionKernel& kernel) {
        return wanted.empty() || kernel.instructionSet == wanted;
    });
    if (chosen == kernels.end()) throw std::invalid_argument("this processor cannot run the instruction set " + wanted);
    state_->kernel = *chosen;
    // Kept as a string because the kernel holds only a string_view, while instructionSet() returns
    // a reference to a std::string.
    state_->instructionSet = std::string(chosen->instructionSet);
}

ExtractionNetwork::~ExtractionNetwork() = default;

std::vector<float> ExtractionNetwork::extract(std::span<const float> input, std::span<const float> embedding) {
    // The reflection padding needs 257 samples: shorter inputs are extended with silence first.
    std::vector<float> padded;
    std::span<const float> samples = input;
    if (input.size() < ExtractionWeights::bins) {
        padded.assign(input.begin(), input.end());
        padded.resize(ExtractionWeights::bins, 0.0f);
        samples = padded;
    }
    // The team lives for this call only; a thread count of zero or less becomes 1.
    WorkerTeam team(std::max(1, state_->options.threads));
    std::vector<float> output =
        state_->kernel.run({state_->weights, samples, embedding, state_->options.blockFrames, team});
    // Drops the samples that came from padding: 100 input samples are run as 257 and returned as
    // 100.
    output.resize(input.size());
    return output;
}

const std::string& ExtractionNetwork::instructionSet() const { return state_->instructionSet; }

std::vector<std::string> ExtractionNetwork::instructionSets() {
    std::vector<std::string> names;
    for (const ExtractionKernel& kernel : ExtractionKernel::available()) names.emplace_back(kernel.instructionSet);
    return names;
}

} // namespace tarvish
