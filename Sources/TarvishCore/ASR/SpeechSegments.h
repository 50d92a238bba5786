#pragma once

#include <filesystem>
#include <span>
#include <vector>

// Cutting long recordings into speech segments with the Silero voice-activity model, so that a
// recognizer decodes a series of short inputs without the silence between them.
namespace tarvish::SpeechSegments {

using Samples = std::vector<float>;

// Whether `model` is a file the voice-activity detector can load (a missing or foreign file would end
// the process inside the speech runtime).
bool isVoiceActivityModel(const std::filesystem::path& model);

// The speech stretches of `samples`, merged by merge(). The whole audio is the one segment when the
// detector cannot be created or finds no speech.
std::vector<Samples> split(std::span<const float> samples, int sampleRate, const std::filesystem::path& vadModel);

// Joins consecutive segments while the joined length stays within 15 seconds; a single segment longer
// than that stays whole.
std::vector<Samples> merge(const std::vector<Samples>& segments, int sampleRate);

} // namespace tarvish::SpeechSegments
