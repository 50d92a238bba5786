/*
 * Turns one recording into the data for learning a voice, or into nothing when too little speech
 * is found. The samples are scaled to a peak of 1 and cut twice. Short windows that pass the
 * precheck show how closely the voice agrees with itself, long windows are summed into the cam
 * embedding, and the whole scaled recording gives the ps4 embedding.
 */
#include "TarvishCore/Isolation/IsolationModels.h"
#include "TarvishCore/Isolation/IsolationPlanning.h"

#include <algorithm>
#include <cmath>

namespace tarvish {
namespace {

// Stops at the shorter of the two vectors, so an embedding of unexpected length cannot cause
// access past an end.
void addInto(std::vector<float>& sum, const std::vector<float>& embedding) {
    for (std::size_t i = 0; i < sum.size() && i < embedding.size(); ++i) sum[i] += embedding[i];
}

} // namespace

std::optional<LearningClip> IsolationModels::learningClip(std::span<const float> recording) {
    // The small floor keeps the division below defined for an empty or all-zero recording.
    float peak = 1e-6f;
    for (float sample : recording) peak = std::max(peak, std::fabs(sample));
    std::vector<float> x(recording.begin(), recording.end());
    for (float& sample : x) sample /= peak;

    const auto shortWindows = VoiceIsolator::speechWindows(x, 1.5, 0.5, 0.1f, 0.3f);
    std::vector<std::int64_t> starts;
    for (const auto& window : shortWindows) starts.push_back(window.start);
    const std::vector<bool> flags = precheckWindows(x, starts);
    std::vector<std::vector<float>> embeddings;
    for (std::size_t i = 0; i < shortWindows.size(); ++i)
        if (flags[i]) embeddings.push_back(camEmbedding(shortWindows[i].samples));
    const auto longWindows = VoiceIsolator::speechWindows(x, 3, 1, 0.1f, 0.3f);
    // Three accepted short windows are the minimum, which also rules out a division by zero in the
    // mean similarity at the end.
    if (embeddings.size() < 3 || longWindows.size() < 2) return std::nullopt;

    std::vector<float> centroid(VoiceProfile::embeddingSize, 0.0f);
    for (const auto& embedding : embeddings) addInto(centroid, embedding);
    centroid = normalized(std::move(centroid));
    float least = 0, sum = 0;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const float similarity = IsolationPlanning::similarity(embeddings[i], centroid);
        least = i == 0 ? similarity : std::min(least, similarity);
        sum += similarity;
    }
    std::vector<float> cam(VoiceProfile::embeddingSize, 0.0f);
    for (const auto& window : longWindows) addInto(cam, camEmbedding(window.samples));
    std::vector<float> ps4 = speakerEmbedding(x);
    return LearningClip::make(normalized(std::move(cam)), std::move(ps4),
                              static_cast<double>(x.size()) / VoiceIsolation::sampleRate,
                              static_cast<std::int64_t>(longWindows.size()), least,
                              sum / static_cast<float>(embeddings.size()));
}

} // namespace tarvish
