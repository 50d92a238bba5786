#pragma once

#include "TarvishCore/ASR/SpeechDetection.h"
#include "TarvishCore/ASR/VoiceActivityKernel.h"
#include "TarvishCore/ASR/VoiceActivityWeights.h"

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// Cutting long recordings into speech segments with the Silero voice-activity model, so that a
// recognizer decodes a series of short inputs without the silence between them.
namespace tarvish::SpeechSegments {

using Samples = std::vector<float>;
// Speech stretches of one recording decoded together, in order.
using Segment = std::vector<SpeechDetection::Stretch>;

// The samples of `segment`'s stretches of `samples`, one after another, into `into` (its memory reused).
void gather(std::span<const float> samples, const Segment& segment, Samples& into);

// Whether `model` is a voice-activity model file whose 16 kHz network can be read.
bool isVoiceActivityModel(const std::filesystem::path& model);

// The voice-activity network read once from its model file, with the fastest kernel this processor
// runs. It keeps no state between recordings, so calls may run at the same time.
class Segmenter {
public:
    // The network works on 16 kHz audio only; made for another rate, or with a model file that cannot be
    // read, the segmenter has no detector.
    Segmenter(const std::filesystem::path& vadModel, int sampleRate);
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // Where the segments of `samples` lie: the speech stretches grouped as merge() joins them, each group
    // decoded as one input. The whole audio is the one stretch when there is no detector or it finds no
    // speech. Only positions: a long recording is decoded one group at a time, never copied whole.
    std::vector<Segment> segments(std::span<const float> samples, int sampleRate) const;
    // The samples of each of segments().
    std::vector<Samples> split(std::span<const float> samples, int sampleRate) const;
    // The speech stretches of `samples`, merged by merge(): none when the detector finds no speech,
    // nothing at all without a detector (or for audio at a rate other than 16 kHz).
    std::optional<std::vector<Samples>> speech(std::span<const float> samples, int sampleRate) const;

private:
    std::optional<VoiceActivityWeights> weights_;
    VoiceActivityKernel::Run run_;
};

// Joins consecutive segments while the joined length stays within 15 seconds; a single segment longer
// than that stays whole.
std::vector<Samples> merge(const std::vector<Samples>& segments, int sampleRate);

} // namespace tarvish::SpeechSegments
