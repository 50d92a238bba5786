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

Segmenter::Segmenter(std::filesystem::path vadModel, int sampleRate) : vadModel_(std::move(vadModel)) {
    create(sampleRate);
}

Segmenter::~Segmenter() {
    if (detector_) sherpa::SherpaOnnxDestroyVoiceActivityDetector(detector_);
}

void Segmenter::create(int sampleRate) {
    if (detector_) sherpa::SherpaOnnxDestroyVoiceActivityDetector(detector_);
    CStrings strings;
    const auto config = detectorConfig(strings, vadModel_, sampleRate);
    detector_ = sherpa::SherpaOnnxCreateVoiceActivityDetector(&config, bufferSeconds);
    sampleRate_ = sampleRate;
}

std::vector<Samples> Segmenter::split(std::span<const float> samples, int sampleRate) {
    auto found = speech(samples, sampleRate);
    if (!found || found->empty()) return {Samples(samples.begin(), samples.end())};
    return std::move(*found);
}

std::optional<std::vector<Samples>> Segmenter::speech(std::span<const float> samples, int sampleRate) {
    std::lock_guard guard(lock_);
    if (sampleRate != sampleRate_) create(sampleRate);
    if (!detector_) return std::nullopt;
    // Forgets the previous recording: its model state, buffered samples and segments.
    sherpa::SherpaOnnxVoiceActivityDetectorReset(detector_);

    std::vector<Samples> segments;
    const auto drain = [&] {
        while (sherpa::SherpaOnnxVoiceActivityDetectorEmpty(detector_) == 0) {
            if (const sherpa::SpeechSegment* segment = sherpa::SherpaOnnxVoiceActivityDetectorFront(detector_)) {
                segments.emplace_back(segment->samples, segment->samples + std::max(segment->n, 0));
                sherpa::SherpaOnnxDestroySpeechSegment(segment);
            }
            sherpa::SherpaOnnxVoiceActivityDetectorPop(detector_);
        }
    };
    for (std::size_t start = 0; start < samples.size(); start += windowSize) {
        const std::size_t count = std::min(windowSize, samples.size() - start);
        sherpa::SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_, samples.data() + start,
                                                              static_cast<int32_t>(count));
        drain();
    }
    sherpa::SherpaOnnxVoiceActivityDetectorFlush(detector_);
    drain();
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
