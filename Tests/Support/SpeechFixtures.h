#pragma once

// The tiny speech models and espeak-ng recordings made at build time (Tests/ASR/make_tiny_models.py,
// make_speech.sh), for targets registered with corvane_use_speech_fixtures().

#include "TarvishCore/Support/Files.h"

#include <filesystem>
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>
#include "Support/BuildTree.h"

namespace tarvish::testing {

inline const std::filesystem::path speechFixtures{tarvish::testing::buildTree::speechFixtures};
inline const std::filesystem::path testVADModel{tarvish::testing::buildTree::testVADModel};
inline const std::filesystem::path tinySenseVoice = speechFixtures / "sense-voice";
inline const std::filesystem::path tinyWhisper = speechFixtures / "whisper";
inline constexpr int sampleRate = 16000;

// A recording of the fixtures folder: "hello", "speech-10s" or "speech-60s".
inline std::vector<float> recording(const std::string& name) {
    const auto bytes = Files::read(speechFixtures / (name + ".f32"));
    if (!bytes) throw std::runtime_error("missing recording " + name);
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::copy_n(reinterpret_cast<const float*>(bytes->data()), samples.size(), samples.data());
    return samples;
}

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * sampleRate), 0.0f);
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A model root in which the tiny SenseVoice model and the voice-activity model are installed.
inline void installTinySenseVoice(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "sense-voice");
    fs::copy_file(tinySenseVoice / "model.int8.onnx", root / "sense-voice/model.int8.onnx");
    fs::copy_file(tinySenseVoice / "tokens.txt", root / "sense-voice/tokens.txt");
    fs::copy_file(testVADModel, root / "silero_vad.onnx");
}

} // namespace tarvish::testing
