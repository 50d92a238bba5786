#pragma once

#include <optional>
#include <string>

namespace tarvish {

// One recognition result: the text, the language the recognizer reported, the recognizer's name and the
// seconds the recognition took.
struct Transcript {
    std::string text;
    std::optional<std::string> language;
    std::string engine;
    double seconds = 0;
    bool operator==(const Transcript&) const = default;
};

} // namespace tarvish
