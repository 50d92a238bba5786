#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The voice print of one user on one input device, stored as one JSON file per device.
struct VoiceProfile {
    static constexpr std::size_t embeddingSize = 192;

    std::int64_t version = 1;
    std::vector<float> cam;  // speaker embedding, unit length
    std::vector<float> ps4;  // speaker-encoder embedding that conditions the extraction network
    double enrolledSeconds = 0;
    std::chrono::system_clock::time_point created; // a whole second
    std::optional<std::string> deviceUID;
    std::optional<std::string> deviceName;
    std::optional<bool> learned; // true when passive learning made it; absent after an enrolment

    // Version 1, created now (rounded down to a whole second), without device fields.
    static VoiceProfile make(std::vector<float> cam, std::vector<float> ps4, double enrolledSeconds);

    bool operator==(const VoiceProfile&) const = default;

    // Both embeddings hold exactly 192 values.
    bool usable() const;

    // The file's object: dates as ISO 8601 text, absent optionals left out.
    nlohmann::json toJSON() const;
    // Nothing when a required key is missing or of another type, or the date is in another form.
    static std::optional<VoiceProfile> fromJSON(const nlohmann::json& value);

    // The usable profile in the file, or nothing (missing, unreadable, undecodable, wrong lengths).
    static std::optional<VoiceProfile> load(const std::filesystem::path& file);
    // Creates the folder chain, then writes the file atomically, owner-only. Throws std::system_error.
    void save(const std::filesystem::path& file) const;
};

} // namespace tarvish
