#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tarvish {

// The target-speaker extraction network run natively on the CPU from its safetensors weights: the
// spectrum is cut into bands, each projected to a common width and scaled by the speaker embedding;
// dual-path layers of bidirectional LSTMs model each band over time and all bands within each frame;
// a head per band predicts a complex mask applied to the input spectrum before the inverse transform.
// Sizes come from the tensor shapes. One call at a time per instance.
class ExtractionNetwork {
public:
    // Throws std::runtime_error when a tensor is missing, has an unusable shape, or the band widths do
    // not fill the 257 bins.
    explicit ExtractionNetwork(const std::filesystem::path& weights);
    ~ExtractionNetwork();
    ExtractionNetwork(const ExtractionNetwork&) = delete;
    ExtractionNetwork& operator=(const ExtractionNetwork&) = delete;

    // As many samples as given, keeping the speaker of `embedding`. Inputs shorter than one analysis
    // frame are processed padded with silence.
    std::vector<float> extract(std::span<const float> samples, std::span<const float> embedding);

    // Frames per time block of the recurrent pass over frames; 0 runs the whole sequence at once.
    void setBlockFrames(int frames);

private:
    struct Weights;
    std::unique_ptr<Weights> w_;
};

} // namespace tarvish
