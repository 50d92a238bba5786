#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// The target-speaker extraction network run natively on the CPU from its safetensors weights: the
// spectrum is cut into bands, each projected to a common width and scaled by the speaker embedding;
// dual-path layers of bidirectional LSTMs model each band over time and all bands within each frame;
// a head per band predicts a complex mask applied to the input spectrum before the inverse transform.
// Sizes come from the tensor shapes. One call at a time per instance.
class ExtractionNetwork {
public:
    struct Options {
        int threads = 1;
        // One of instructionSets(); empty for the fastest of them.
        std::string instructionSet;
        // Frames per time block of the recurrent pass over frames; 0 runs the whole sequence at once.
        int blockFrames = 128;
    };

    // Throws std::runtime_error when a tensor is missing, has an unusable shape, or the band widths do
    // not fill the 257 bins, and std::invalid_argument for an instruction set this processor lacks.
    explicit ExtractionNetwork(const std::filesystem::path& weights);
    ExtractionNetwork(const std::filesystem::path& weights, Options options);
    ~ExtractionNetwork();
    ExtractionNetwork(const ExtractionNetwork&) = delete;
    ExtractionNetwork& operator=(const ExtractionNetwork&) = delete;

    // As many samples as given, keeping the speaker of `embedding`. Inputs shorter than one analysis
    // frame are processed padded with silence.
    std::vector<float> extract(std::span<const float> samples, std::span<const float> embedding);

    // The instruction set the arithmetic runs with.
    const std::string& instructionSet() const;

    // The instruction sets this processor can run the network with, fastest first.
    static std::vector<std::string> instructionSets();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarvish
