#pragma once

#include "TarvishCore/Isolation/VoiceProfile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// What one ordinary dictation contributes to passive learning of the user's voice.
struct LearningClip {
    std::vector<float> cam; // unit-length sum of the embeddings of its 3 s speech windows
    std::vector<float> ps4; // speaker-encoder embedding of the whole dictation
    double seconds = 0;
    std::int64_t windows = 0; // 3 s speech windows: the clip's weight
    float minSimilarity = 0;  // of a 1.5 s speech window to the clip's own centroid
    float meanSimilarity = 0;
    std::chrono::system_clock::time_point created; // a whole second

    // Created now, rounded down to a whole second.
    static LearningClip make(std::vector<float> cam, std::vector<float> ps4, double seconds, std::int64_t windows,
                             float minSimilarity, float meanSimilarity);

    bool operator==(const LearningClip&) const = default;

    nlohmann::json toJSON() const;
    static std::optional<LearningClip> fromJSON(const nlohmann::json& value);
};

// The passive-learning state of one input device, one JSON file per device.
struct VoiceLearning {
    struct Thresholds {
        float clipMin = 0.45f;  // a clip whose minSimilarity is below it holds two voices
        float pairMin = 0.6f;   // similarity to a group's centroid that makes a clip agree with the group
        float crossMin = 0.35f; // a clip must reach it against at least one other device's profile
        std::int64_t clips = 5; // agreeing clips needed for a profile
        double seconds = 25;    // their total seconds needed for a profile
        std::int64_t keep = 12; // most clips kept

        bool operator==(const Thresholds&) const = default;
    };

    enum class Verdict { added, tooShort, twoVoices, notTheUser };
    static std::string_view toString(Verdict verdict);

    struct Progress {
        std::int64_t have = 0;
        std::int64_t need = 0;
        bool operator==(const Progress&) const = default;
    };

    std::string deviceUID;
    std::optional<std::string> deviceName;
    std::vector<LearningClip> clips; // oldest first
    std::int64_t seen = 0;
    std::int64_t skipped = 0;

    VoiceLearning(std::string deviceUID, std::optional<std::string> deviceName);

    bool operator==(const VoiceLearning&) const = default;

    // Judges one dictation's clip (nothing: too little speech) against the profiles of the other devices,
    // counting it in `seen` and, when it is rejected, in `skipped`; an accepted clip is kept, the oldest
    // beyond `keep` dropped.
    Verdict consider(const std::optional<LearningClip>& clip, const std::vector<VoiceProfile>& others,
                     const Thresholds& thresholds);
    // The largest group of clips that agree with their centroid under `pairMin`, in the order of `clips`;
    // on a tie the group grown from the earliest clip.
    std::vector<LearningClip> agreeing(const Thresholds& thresholds) const;
    // have: the agreeing clips, at most `clips`; need: `clips`.
    Progress progress(const Thresholds& thresholds) const;
    // A learned profile once enough agreeing clips with enough seconds are collected.
    std::optional<VoiceProfile> profile(const Thresholds& thresholds) const;

    nlohmann::json toJSON() const;
    static std::optional<VoiceLearning> fromJSON(const nlohmann::json& value);
    // The state in the file, or nothing when it is missing or does not decode.
    static std::optional<VoiceLearning> load(const std::filesystem::path& file);
    // Creates the folder chain, then writes the file atomically, owner-only. Throws std::system_error.
    void save(const std::filesystem::path& file) const;
};

} // namespace tarvish
