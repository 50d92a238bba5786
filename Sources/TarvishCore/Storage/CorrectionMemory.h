#pragma once

#include "TarvishCore/Support/OrderedWrites.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// One remembered edit: a correction (the text as inserted, then as the user corrected it) or a liked
// result (the raw transcript, then the result the user liked).
struct Correction {
    std::string before;
    std::string after;
    std::chrono::system_clock::time_point date;

    bool operator==(const Correction&) const = default;
};

// How the user wants dictated text cleaned up: the user's corrections of inserted results
// ("corrections.json"), results marked as good ("liked.json") and counts of repeated punctuation-style
// edits ("pending.json"), all in the support folder. Renders the clean-up prompt's section about them.
// Safe to use from any thread; no operation reports an error.
class CorrectionMemory {
public:
    static constexpr std::size_t capacity = 60;
    static constexpr std::size_t promptExamples = 6;
    static constexpr std::size_t likedCapacity = 30;
    static constexpr std::size_t likedExamples = 3;
    static constexpr int repeatsToLearn = 2;

    explicit CorrectionMemory(const std::filesystem::path& directory);
    CorrectionMemory(const CorrectionMemory&) = delete;
    CorrectionMemory& operator=(const CorrectionMemory&) = delete;

    void add(const std::string& before, const std::string& after);
    void like(const std::string& raw, const std::string& result);
    void unlike(const std::string& result);
    // Forgets everything and deletes the three files.
    void clear();

    // Oldest first.
    std::vector<Correction> all() const;
    std::vector<Correction> allLiked() const;

    // The clean-up prompt's section of recent corrections and liked results, or nothing without any.
    std::optional<std::string> promptSection() const;

    // Counts one sighting of a punctuation-style key; true on the sighting that reaches repeatsToLearn,
    // which also forgets the key.
    bool sighting(const std::string& style);

    // The entries of a "corrections.json" or "liked.json" file, oldest first; nothing when the file is
    // missing or is not a JSON array. An entry that does not decode is left out alone.
    static std::optional<std::vector<Correction>> read(const std::filesystem::path& file);

private:
    struct Pending {
        std::map<std::string, long long> terms;
        std::map<std::string, long long> styles;
    };
    struct Stored {
        std::filesystem::path path;
        OrderedWrites writes;
    };

    static void write(Stored& file, OrderedWrites::Ticket ticket, const std::vector<Correction>& entries);
    static void write(Stored& file, OrderedWrites::Ticket ticket, const Pending& pending);
    static void save(Stored& file, OrderedWrites::Ticket ticket, const nlohmann::json& document);
    static Pending readPending(const std::filesystem::path& file);

    Stored corrections_;
    Stored liked_;
    Stored pendingFile_;
    mutable std::mutex mutex_; // guards items_, likedItems_ and pending_
    std::vector<Correction> items_;
    std::vector<Correction> likedItems_;
    std::optional<Pending> pending_;
};

} // namespace tarvish
