#pragma once

#include <optional>
#include <string>

namespace tarvish {

// One recognition result.
struct Transcript {
    std::string text;                    // already trimmed
    std::optional<std::string> language; // the code the model reported, for example "zh" or "en"
    std::string engine;                  // "sensevoice" or "whisper"
    double seconds = 0;                  // how long the recognition took

    bool operator==(const Transcript&) const = default;
};

} // namespace tarvish
