#pragma once

#include "TarvishCore/Isolation/ExtractionWeights.h"
#include "TarvishCore/Support/WorkerTeam.h"

#include <span>
#include <string_view>
#include <vector>

namespace tarvish {

// The extraction network's arithmetic, built once per instruction set: the same source compiled for
// the baseline processor and, on x86-64, for AVX2 with FMA and for AVX-512.
struct ExtractionKernel {
    struct Call {
        const ExtractionWeights& weights;
        std::span<const float> samples; // at least 257
        std::span<const float> embedding;
        int blockFrames;                // frames per time block of the pass over frames
        WorkerTeam& team;
    };
    using Run = std::vector<float> (*)(const Call&);

    std::string_view instructionSet;
    Run run;

    // The kernels this processor can run, fastest first; the baseline one is always last.
    static std::vector<ExtractionKernel> available();
};

namespace extraction {
std::vector<float> runBaseline(const ExtractionKernel::Call& call);
std::vector<float> runAvx2(const ExtractionKernel::Call& call);
std::vector<float> runAvx512(const ExtractionKernel::Call& call);
} // namespace extraction

} // namespace tarvish
