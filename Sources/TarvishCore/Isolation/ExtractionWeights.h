#pragma once

#include "TarvishCore/Isolation/SafeTensors.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvish {

// The extraction network's tensors as views into its weights file, checked against one another, with
// the transform bases derived from them. Matrices are row-major as the file stores them.
struct ExtractionWeights {
    static constexpr int fftSize = 512;
    static constexpr int bins = 257;
    static constexpr int hop = 128;
    static constexpr int layers = 6;

    struct Matrix {
        const float* values = nullptr;
        std::int64_t rows = 0, cols = 0;
    };
    struct Norm {
        std::span<const float> scale, shift;
    };
    struct Lstm {
        Matrix wih, whh; // 4H × input width, 4H × H
        std::span<const float> bias;
    };
    struct Recurrent {
        Norm norm;
        Lstm forward, backward;
        Matrix projection; // D × 2H
        std::span<const float> projectionBias;
    };
    struct Band {
        int first = 0, width = 0; // bins
        Norm norm;
        Matrix projection; // D × 2·width
        std::span<const float> bias;
    };
    struct MaskHead {
        Norm norm;
        Matrix c1, c2, c3;
        std::span<const float> b1, b2, b3;
    };

    // Throws std::runtime_error when a tensor is missing or has an unusable shape, or the band widths
    // do not fill the 257 bins. The views stay valid while `file` lives.
    explicit ExtractionWeights(const SafeTensors& file);

    std::int64_t width = 0;  // D, the separator's feature width
    std::int64_t hidden = 0; // H, of every LSTM direction
    std::vector<Band> bands;
    Matrix fuse; // D × embedding length
    std::span<const float> fuseBias;
    std::vector<Recurrent> overFrames, acrossBands; // one of each per layer
    std::vector<MaskHead> heads;                    // one per band

    // The periodic Hann window folded into the analysis (kc, ks) and synthesis (ic, is) bases, each
    // 257 × 512, and the squared window for the overlap-add.
    std::vector<float> kc, ks, ic, is, win2;
};

} // namespace tarvish
