#include "TarvishCore/ASR/SpeechSegments.h"

#include "TarvishCore/ASR/SpeechDetection.h"

#include <utility>

namespace tarvish::SpeechSegments {

namespace {

constexpr int networkRate = 16000;
constexpr std::size_t mergeLimitSeconds = 15;

} // namespace

bool isVoiceActivityModel(const std::filesystem::path& model) {
    return VoiceActivityWeights::read(model).has_value();
}

Segmenter::Segmenter(const std::filesystem::path& vadModel, int sampleRate)
    : weights_(sampleRate == networkRate ? VoiceActivityWeights::read(vadModel) : std::nullopt),
      run_(VoiceActivityKernel::available().front().run) {}

std::vector<Samples> Segmenter::split(std::span<const float> samples, int sampleRate) const {
    auto found = speech(samples, sampleRate);
    if (!found || found->empty()) return {Samples(samples.begin(), samples.end())};
    return std::move(*found);
}

std::optional<std::vector<Samples>> Segmenter::speech(std::span<const float> samples, int sampleRate) const {
    if (!weights_ || sampleRate != networkRate) return std::nullopt;
    std::vector<Samples> segments;
    for (const auto& stretch : SpeechDetection::stretches(run_(*weights_, samples)))
        segments.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(stretch.begin),
                              samples.begin() + static_cast<std::ptrdiff_t>(stretch.end));
    return merge(segments, sampleRate);
}

std::vector<Samples> merge(const std::vector<Samples>& segments, int sampleRate) {
    const std::size_t limit = static_cast<std::size_t>(sampleRate) * mergeLimitSeconds;
    std::vector<Samples> merged;
    Samples buffer;
    for (const Samples& segment : segments) {
        if (!buffer.empty() && buffer.size() + segment.size() > limit) merged.push_back(std::exchange(buffer, {}));
        buffer.insert(buffer.end(), segment.begin(), segment.end());
    }
    if (!buffer.empty()) merged.push_back(std::move(buffer));
    return merged;
}

} // namespace tarvish::SpeechSegments
