#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarvish {

// The 16 kHz network of the Silero voice-activity model, read from its ONNX file: a short-time
// spectrum taken by convolution, four convolutions, one LSTM cell and a sigmoid read-out. Convolution
// weights are rearranged for products over unfolded input (row = output channel, column = tap × input
// channel + channel); every matrix is row-major.
struct VoiceActivityWeights {
    static constexpr int window = 512;    // new samples per step
    static constexpr int lookahead = 64;  // further samples each step sees
    static constexpr int frameSize = 256; // samples per spectrum frame
    static constexpr int hop = 128;
    static constexpr int frames = 4;      // spectrum frames per step
    static constexpr int bins = 129;
    static constexpr int hidden = 128;
    static constexpr int taps = 3;

    struct Convolution {
        int inputs = 0, outputs = 0, stride = 1;
        std::vector<float> weight; // outputs × (taps · inputs)
        std::vector<float> bias;
    };

    // Nothing when the file cannot be read or holds no 16 kHz network of the expected shapes (a
    // foreign or damaged file, weights stored outside the file or not as 32-bit floats).
    static std::optional<VoiceActivityWeights> read(const std::filesystem::path& model);

    std::vector<float> basis; // 2·bins × frameSize: real rows, then imaginary rows
    std::array<Convolution, 4> encoder;
    std::vector<float> inputWeights, recurrentWeights; // 4·hidden × hidden, gates in, forget, cell, out
    std::vector<float> gateBias;                       // 4·hidden, both biases of the cell summed
    std::vector<float> outputWeights;                  // hidden
    float outputBias = 0;
};

} // namespace tarvish
