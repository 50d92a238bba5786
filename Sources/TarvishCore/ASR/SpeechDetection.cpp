#include "TarvishCore/ASR/SpeechDetection.h"

#include "TarvishCore/ASR/VoiceActivityWeights.h"

#include <algorithm>
#include <cstdint>

namespace tarvish::SpeechDetection {

namespace {

using Position = std::int64_t;

constexpr Position step = VoiceActivityWeights::window;
constexpr Position stepInput = VoiceActivityWeights::window + VoiceActivityWeights::lookahead;
constexpr Position minSpeech = 4000;     // 0.25 s
constexpr Position longSpeech = 320000;  // 20 s
constexpr Position startMargin = 2 * stepInput + minSpeech;

struct Thresholds {
    float speech;
    Position minSilence;
};
constexpr Thresholds usual{0.5f, 6400};   // 0.4 s of silence
constexpr Thresholds inLongSpeech{0.9f, 1600}; // 0.1 s
// Speech goes on while the probability stays above the threshold less this margin.
constexpr double keepMargin = 0.15;

// Whether each step is speech, with the hysteresis and minimum durations of the detector.
class StepDecision {
public:
    bool speech(float probability, const Thresholds& thresholds) {
        position_ += step;
        const bool above = probability > thresholds.speech;
        const bool below = probability < thresholds.speech;
        if (above) silenceStart_ = 0;
        if (!triggered_) {
            if (above && speechStart_ == 0) {
                speechStart_ = position_;
                return false;
            }
            if (above) return triggered_ = position_ - speechStart_ >= minSpeech;
            if (below) speechStart_ = 0;
            return false;
        }
        if (probability > static_cast<double>(thresholds.speech) - keepMargin) return true;
        if (!below) return false;
        if (silenceStart_ == 0) silenceStart_ = position_;
        if (position_ - silenceStart_ < thresholds.minSilence) return true;
        speechStart_ = 0;
        silenceStart_ = 0;
        triggered_ = false;
        return false;
    }

private:
    Position position_ = 0;
    Position speechStart_ = 0; // 0: none
    Position silenceStart_ = 0;
    bool triggered_ = false;
};

} // namespace

std::vector<Stretch> stretches(std::span<const float> probabilities) {
    std::vector<Stretch> found;
    const auto keep = [&](Position begin, Position end) {
        if (end > begin) found.push_back({static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
    };
    StepDecision decision;
    Position kept = 0;   // the first sample still held for a stretch to come
    Position start = -1; // of the stretch going on
    Position end = 0;    // of the steps so far
    for (const float probability : probabilities) {
        const Thresholds& thresholds = end - kept > longSpeech ? inLongSpeech : usual;
        end += step;
        if (decision.speech(probability, thresholds)) {
            if (start < 0) start = std::max(end - startMargin, kept);
            continue;
        }
        if (start >= 0) {
            const Position stop = end - thresholds.minSilence;
            keep(start, stop);
            if (stop >= kept) kept = stop;
        } else {
            kept = std::max(kept, end - startMargin);
        }
        start = -1;
    }
    if (start >= 0) keep(start, end);
    return found;
}

} // namespace tarvish::SpeechDetection
