#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvish {

// One dictation as stored in the history. `outcome` is one of the words the writers use: "ok",
// "retried", "fallback", "skipped", "raw", "raw-error", "command", "cancelled", "redone"; histories
// written before failed commands stopped being delivered may also hold "command-error".
struct HistoryItem {
    std::string id; // an upper-case UUID for entries of the dictation controller
    std::chrono::system_clock::time_point createdAt;
    std::string text;    // delivered text; replaced by an edit or a re-clean
    std::string rawText; // the primary recognizer's transcript
    std::optional<std::string> appName = std::nullopt;
    std::optional<std::string> bundleID = std::nullopt;
    double durationSeconds = 0;
    double latencySeconds = 0; // 0 for a cancelled recording
    std::string outcome;
    std::optional<std::string> audioFile = std::nullopt; // "audio/<id>.wav" relative to the history folder
    std::int32_t rating = 0; // 1 thumbs up, -1 thumbs down, 0 not rated

    bool operator==(const HistoryItem&) const = default;
};

} // namespace tarvish
