/*
 * Finds the windows of a recording that hold speech by comparing frame energies with a level taken
 * from the recording itself. Samples become one RMS value per 160-sample frame, the 90th
 * percentile of those values sets the level, and a window is kept when a large enough share of its
 * frames lies above it. speechWindowStarts uses one level for the whole recording, while the
 * causal search sets a new one per window from the frames up to that window's end.
 * StreamingIsolationSession also calls frameEnergies and percentile, so changing them changes its
 * results too.
 */
#include "TarvishCore/Isolation/VoiceIsolationThresholds.h"
#include "TarvishCore/Isolation/VoiceIsolator.h"

#include <algorithm>
#include <cmath>

namespace tarvish {
namespace {

constexpr std::int64_t frameLength = 160;

std::int64_t samplesOf(double seconds) { return static_cast<std::int64_t>(seconds * VoiceIsolation::sampleRate); }

// All-zero frames measure 1e-6, so with rel 0.1 the level would be 1e-7 and silence would count as
// voiced; the floor of 1e-4 prevents that.
float threshold(std::vector<float> energies, float rel) {
    return std::max(rel * VoiceIsolator::percentile(std::move(energies), 90), 1e-4f);
}

// The share of voiced frames among [first, end), of a window that spans `span` frames.
float voicedShare(const std::vector<float>& energies, std::int64_t first, std::int64_t end, std::int64_t span,
                  float level) {
    std::int64_t voiced = 0;
    for (std::int64_t k = first; k < end; ++k)
        if (energies[static_cast<std::size_t>(k)] > level) ++voiced;
    return static_cast<float>(voiced) / static_cast<float>(std::max<std::int64_t>(span, 1));
}

std::vector<float> allFrameEnergies(std::span<const float> samples) {
    return VoiceIsolator::frameEnergies(samples, 0, static_cast<std::int64_t>(samples.size()) / frameLength, 0);
}

} // namespace

// Frame numbers count from the start of the recording, and offset is the recording position of
// samples[0]: with offset 16000, frame 100 begins at samples[0]. The caller must supply samples up
// to endFrame * 160 - offset.
std::vector<float> VoiceIsolator::frameEnergies(std::span<const float> samples, std::int64_t firstFrame,
                                                std::int64_t endFrame, std::int64_t offset) {
    std::vector<float> energies;
    energies.reserve(static_cast<std::size_t>(std::max<std::int64_t>(endFrame - firstFrame, 0)));
    for (std::int64_t k = firstFrame; k < endFrame; ++k) {
        const float* frame = samples.data() + (k * frameLength - offset);
        float sum = 0;
        for (std::int64_t i = 0; i < frameLength; ++i) sum += frame[i] * frame[i];
        energies.push_back(std::sqrt(sum / static_cast<float>(frameLength) + 1e-12f));
    }
    return energies;
}

// Interpolates linearly between the two nearest sorted values: for the values 1 to 5 and p = 90, x
// is 3.6 and the result is 4 + 0.6 * (5 - 4) = 4.6.
float VoiceIsolator::percentile(std::vector<float> values, float p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const float x = p / 100 * static_cast<float>(values.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(x));
    const std::size_t j = std::min(values.size() - 1, i + 1);
    return values[i] + (x - static_cast<float>(i)) * (values[j] - values[i]);
}

std::vector<std::int64_t> VoiceIsolator::speechWindowStarts(std::span<const float> samples, double win, double hop,
                                                            float rel, float need) {
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    const std::int64_t window = samplesOf(win), stride = samplesOf(hop);
    std::vector<std::int64_t> starts;
    // A stride of zero would keep the loop below from ever ending.
    if (count < window || stride <= 0) return starts;
    const std::vector<float> energies = allFrameEnergies(samples);
    const float level = threshold(energies, rel);
    const auto frames = static_cast<std::int64_t>(energies.size());
    for (std::int64_t l = 0; l <= count - window; l += stride) {
        const std::int64_t first = l / frameLength, last = (l + window) / frameLength;
        if (voicedShare(energies, first, std::min(last, frames), last - first, level) > need) starts.push_back(l);
    }
    return starts;
}

std::vector<VoiceIsolator::SpeechWindow> VoiceIsolator::speechWindows(std::span<const float> samples, double win,
                                                                      double hop, float rel, float need) {
    std::vector<SpeechWindow> windows;
    const std::int64_t window = samplesOf(win);
    if (static_cast<std::int64_t>(samples.size()) >= window) {
        for (std::int64_t start : speechWindowStarts(samples, win, hop, rel, need)) {
            const auto from = samples.begin() + start;
            windows.push_back({start, std::vector<float>(from, from + window)});
        }
    } else if (samples.size() >= 12800) {
        // Shorter than one window but at least 12800 samples long: the whole recording becomes the
        // single window, without the energy test.
        windows.push_back({0, std::vector<float>(samples.begin(), samples.end())});
    }
    return windows;
}

std::vector<std::int64_t> VoiceIsolator::speechWindowStartsCausal(std::span<const float> samples, double history) {
    constexpr std::int64_t window = 24000, stride = 8000;
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    std::vector<std::int64_t> starts;
    if (count < window) return starts;
    const std::vector<float> energies = allFrameEnergies(samples);
    const std::int64_t historyFrames = samplesOf(history) / frameLength;
    for (std::int64_t i = 0; i <= count - window; i += stride) {
        const std::int64_t end = (i + window) / frameLength, first = i / frameLength;
        // With 1000 frames of history, the window at sample 160000 ends at frame 1150 and takes
        // its level from frames 150 to 1149, so later audio cannot change its result.
        const auto from = energies.begin() + std::max<std::int64_t>(0, end - historyFrames);
        const float level = threshold(std::vector<float>(from, energies.begin() + end), 0.1f);
        if (voicedShare(energies, first, end, end - first, level) > 0.3f) starts.push_back(i);
    }
    return starts;
}

} // namespace tarvish
