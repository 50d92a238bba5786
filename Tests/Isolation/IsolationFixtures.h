#pragma once

// The tiny isolation models and two-voice espeak-ng recordings made at build time
// (Tests/Isolation/make_tiny_isolation_models.py, make_voices.sh), and the committed fixtures of
// Tests/Isolation/fixtures (make_extraction_reference.py), for targets registered with
// corvane_use_isolation_fixtures().

#include "TarvishCore/Isolation/VoiceIsolator.h"
#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include "Support/BuildTree.h"

namespace tarvish::testing {

inline const std::filesystem::path isolationFixtures{tarvish::testing::buildTree::isolationFixtures};
inline const std::filesystem::path isolationModels = isolationFixtures / "models";
inline const std::filesystem::path committedIsolationFixtures{tarvish::testing::buildTree::committedIsolationFixtures};

// Options of an isolator over `folder`, by default the tiny models' folder.
inline VoiceIsolator::Options isolationOptions(const std::filesystem::path& folder = isolationModels) {
    VoiceIsolator::Options options;
    options.folder = folder;
    return options;
}

// "voice-a", "voice-a2" (the same voice) or "voice-b" (another voice).
inline std::vector<float> voice(const std::string& name) {
    const auto bytes = Files::read(isolationFixtures / (name + ".f32"));
    if (!bytes) throw std::runtime_error("missing recording " + name);
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::copy_n(reinterpret_cast<const float*>(bytes->data()), samples.size(), samples.data());
    return samples;
}

} // namespace tarvish::testing
