#include "TarvishCore/ASR/SpeechSegments.h"

#include "TarvishCore/ASR/CStrings.h"
#include "TarvishCore/ASR/SherpaOnnx.h"
#include "TarvishCore/Models/ONNXModelInterface.h"

#include <algorithm>
#include <utility>

namespace tarvish::SpeechSegments {

namespace {

constexpr std::size_t windowSize = 512;
constexpr float bufferSeconds = 60;
constexpr std::size_t mergeLimitSeconds = 15;

sherpa::VadModelConfig detectorConfig(CStrings& strings, const std::filesystem::path& vadModel, int sampleRate) {
    sherpa::VadModelConfig config{};
    config.silero_vad.model = strings.make(vadModel.string());
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.4f;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.window_size = static_cast<int32_t>(windowSize);
    config.silero_vad.max_speech_duration = 20;
    config.sample_rate = sampleRate;
    config.num_threads = 1;
    config.provider = strings.make("cpu");
    config.debug = 0;
    return config;
}

} // namespace

bool isVoiceActivityModel(const std::filesystem::path& model) {
    const auto interface = ONNXModelInterface::read(model);
    return interface && interface->missing({"input", "sr"}, {}).empty();
}

std::vector<Samples> split(std::span<const float> samples, int sampleRate, const std::filesystem::path& vadModel) {
    const auto whole = [&] { return std::vector<Samples>{Samples(samples.begin(), samples.end())}; };
    const sherpa::VoiceActivityDetector* detector = nullptr;
    {
        CStrings strings;
        const auto config = detectorConfig(strings, vadModel, sampleRate);
        detector = sherpa::SherpaOnnxCreateVoiceActivityDetector(&config, bufferSeconds);
    }
    if (!detector) return whole();

    std::vector<Samples> segments;
    const auto drain = [&] {
        while (sherpa::SherpaOnnxVoiceActivityDetectorEmpty(detector) == 0) {
            if (const sherpa::SpeechSegment* segment = sherpa::SherpaOnnxVoiceActivityDetectorFront(detector)) {
                segments.emplace_back(segment->samples, segment->samples + std::max(segment->n, 0));
                sherpa::SherpaOnnxDestroySpeechSegment(segment);
            }
            sherpa::SherpaOnnxVoiceActivityDetectorPop(detector);
        }
    };
    for (std::size_t start = 0; start < samples.size(); start += windowSize) {
        const std::size_t count = std::min(windowSize, samples.size() - start);
        sherpa::SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector, samples.data() + start,
                                                              static_cast<int32_t>(count));
        drain();
    }
    sherpa::SherpaOnnxVoiceActivityDetectorFlush(detector);
    drain();
    sherpa::SherpaOnnxDestroyVoiceActivityDetector(detector);
    if (segments.empty()) return whole();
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
