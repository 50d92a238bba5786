/*
 * Produces two independent references from one voice-activity model file: finished speech segments
 * from the sherpa-onnx detector, and raw probabilities per step from ONNX Runtime. Both walk the
 * audio in hops of 512 samples. The detector gets plain chunks and keeps its own state between
 * them, while the direct run cuts overlapping inputs and hands the network's state from one step
 * to the next.
 */
#include "LibraryVoiceActivity.h"

#include "SherpaVoiceActivity.h"
#include "TarvishCore/Isolation/ORTSession.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarvish::testing {

namespace {
// A step advances 512 samples but reads 576, so neighbouring inputs overlap by 64.
constexpr std::size_t window = 512, stepInput = 576;
constexpr int sampleRate = 16000;
} // namespace

std::vector<std::vector<float>> librarySegments(const std::filesystem::path& model, const std::vector<float>& samples) {
    // The configuration holds a bare pointer into this string, so it must outlive the creation
    // below.
    const std::string modelPath = model.string();
    sherpa::VadModelConfig config{};
    config.silero_vad.model = modelPath.c_str();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.4f;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.window_size = static_cast<int32_t>(window);
    config.silero_vad.max_speech_duration = 20;
    config.sample_rate = sampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    const sherpa::VoiceActivityDetector* detector = sherpa::SherpaOnnxCreateVoiceActivityDetector(&config, 60);
    if (!detector) throw std::runtime_error("the library's detector cannot be created");

    std::vector<std::vector<float>> segments;
    const auto drain = [&] {
        while (sherpa::SherpaOnnxVoiceActivityDetectorEmpty(detector) == 0) {
            const sherpa::SpeechSegment* segment = sherpa::SherpaOnnxVoiceActivityDetectorFront(detector);
            // Copied out before the segment is destroyed, because the library owns the samples; a
            // negative count is taken as zero.
            segments.emplace_back(segment->samples, segment->samples + std::max(segment->n, 0));
            sherpa::SherpaOnnxDestroySpeechSegment(segment);
            sherpa::SherpaOnnxVoiceActivityDetectorPop(detector);
        }
    };
    for (std::size_t start = 0; start < samples.size(); start += window) {
        // The last chunk may be short: 1000 samples go in as 512 and 488.
        const std::size_t count = std::min(window, samples.size() - start);
        sherpa::SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector, samples.data() + start,
                                                              static_cast<int32_t>(count));
        drain();
    }
    // Speech still open at the end becomes a segment only through the flush, hence the second
    // drain.
    sherpa::SherpaOnnxVoiceActivityDetectorFlush(detector);
    drain();
    sherpa::SherpaOnnxDestroyVoiceActivityDetector(detector);
    return segments;
}

std::vector<float> runtimeProbabilities(const std::filesystem::path& model, const std::vector<float>& samples) {
    ORTSession session(model, 1, false, true);
    std::vector<float> state(2 * 128, 0.0f);
    std::vector<float> probabilities;
    // A remainder too short for a full input is left out: 575 samples give no step, 576 one and
    // 1088 two.
    for (std::size_t start = 0; start + stepInput <= samples.size(); start += window) {
        std::vector<float> input(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                 samples.begin() + static_cast<std::ptrdiff_t>(start + stepInput));
        const std::int64_t width = stepInput;
        auto outputs = session.run({{"input", ORTSession::Tensor(std::move(input), {1, width})},
                                    {"state", ORTSession::Tensor(state, {2, 1, 128})},
                                    {"sr", ORTSession::Tensor::ofInt64({sampleRate}, {1})}},
                                   {"output", "stateN"});
        probabilities.push_back(outputs[0].data.at(0));
        state = std::move(outputs[1].data);
    }
    return probabilities;
}

} // namespace tarvish::testing
