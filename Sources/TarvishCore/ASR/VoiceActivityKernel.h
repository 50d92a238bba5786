#pragma once

#include "TarvishCore/ASR/VoiceActivityWeights.h"

#include <span>
#include <string_view>
#include <vector>

namespace tarvish {

// The voice-activity network's arithmetic, built once per instruction set: the same source compiled
// for the baseline processor and, on x86-64, for AVX2 with FMA and for AVX-512.
struct VoiceActivityKernel {
    // The speech probability of every step of `samples`: step k sees samples [512k, 512k + 576), and
    // there are as many steps as fit wholly into the samples. The network's state runs from the first
    // step to the last.
    using Run = std::vector<float> (*)(const VoiceActivityWeights& weights, std::span<const float> samples);

    std::string_view instructionSet;
    Run run;

    // The kernels this processor can run, fastest first; the baseline one is always last.
    static std::vector<VoiceActivityKernel> available();
};

namespace voiceactivity {
std::vector<float> runBaseline(const VoiceActivityWeights& weights, std::span<const float> samples);
std::vector<float> runAvx2(const VoiceActivityWeights& weights, std::span<const float> samples);
std::vector<float> runAvx512(const VoiceActivityWeights& weights, std::span<const float> samples);
} // namespace voiceactivity

} // namespace tarvish
