#pragma once

#include <filesystem>
#include <vector>

// The references the product's voice-activity detection is checked against: the speech runtime's own
// detector, configured as the product used it before it had its own, and the model file run step by
// step through ONNX Runtime.
namespace tarvish::testing {

// The detector's speech segments of 16 kHz `samples`, unmerged, fed 512 samples at a time and flushed.
std::vector<std::vector<float>> librarySegments(const std::filesystem::path& model, const std::vector<float>& samples);

// The model's speech probability of each step (samples [512k, 512k + 576)), its state carried along.
std::vector<float> runtimeProbabilities(const std::filesystem::path& model, const std::vector<float>& samples);

} // namespace tarvish::testing
