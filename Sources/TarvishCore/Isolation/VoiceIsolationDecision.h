#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace tarvish::VoiceIsolation {

// What one isolation of one recording did.
struct Decision {
    enum class Stage {
        skipped,   // isolation was not applied
        precheck,  // only the user's voice was found; audio unchanged
        rejected,  // other voices were looked for but not enough were found; audio unchanged
        extracted, // other voices were cut out; the cleaned audio is recognised again
    };

    Stage stage = Stage::skipped;
    float minSimilarity = 0; // lowest similarity of an analysis window to the voice print
    float otherSeconds = 0;  // seconds of other voices in the replaced spans
    double seconds = 0;      // wall-clock seconds the decision took

    bool removed() const { return stage == Stage::extracted; }
    bool operator==(const Decision&) const = default;

    // {"stage", "minSimilarity", "otherSeconds", "seconds"}, the stage by its name. Nothing when a
    // number is not finite (JSON cannot hold it).
    std::optional<nlohmann::json> toJSON() const;
    // Nothing unless all four keys are present with values of their types and the stage is one of the
    // four names; other keys are ignored.
    static std::optional<Decision> fromJSON(const nlohmann::json& value);
};

} // namespace tarvish::VoiceIsolation
