#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tarvish::sherpa {
struct VoiceActivityDetector;
}

// Cutting long recordings into speech segments with the Silero voice-activity model, so that a
// recognizer decodes a series of short inputs without the silence between them.
namespace tarvish::SpeechSegments {

using Samples = std::vector<float>;

// Whether `model` is a file the voice-activity detector can load (a missing or foreign file would end
// the process inside the speech runtime).
bool isVoiceActivityModel(const std::filesystem::path& model);

// One voice-activity detector, made once (its creation costs far more than a short recording) and
// reset between recordings. Calls are serialised: the detector carries the state of one recording.
class Segmenter {
public:
    Segmenter(std::filesystem::path vadModel, int sampleRate);
    ~Segmenter();
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // The speech stretches of `samples`, merged by merge(). The whole audio is the one segment when the
    // detector cannot be created or finds no speech.
    std::vector<Samples> split(std::span<const float> samples, int sampleRate);
    // The speech stretches of `samples`, merged by merge(): none when the detector finds no speech,
    // nothing at all when it cannot be created.
    std::optional<std::vector<Samples>> speech(std::span<const float> samples, int sampleRate);

private:
    void create(int sampleRate);

    std::filesystem::path vadModel_;
    int sampleRate_ = 0;
    const sherpa::VoiceActivityDetector* detector_ = nullptr;
    std::mutex lock_;
};

// Joins consecutive segments while the joined length stays within 15 seconds; a single segment longer
// than that stays whole.
std::vector<Samples> merge(const std::vector<Samples>& segments, int sampleRate);

} // namespace tarvish::SpeechSegments
