#pragma once

#include <filesystem>

namespace tarvish {

// Why one file of an installed model cannot be used as it stands.
struct ModelFileFault {
    enum class Reason {
        missing,
        cutShort,           // not one whole model file: a copy that stopped early, or no model at all
        notVoiceActivity,   // a whole model file, but no voice-activity network the recognizer can read
    };

    std::filesystem::path file;
    Reason reason = Reason::missing;

    bool operator==(const ModelFileFault&) const = default;
};

} // namespace tarvish
