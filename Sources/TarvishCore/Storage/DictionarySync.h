#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// Keeps the user's dictionary in step with a paired phone's: per term, when it was last added and last
// removed, so that two dictionaries edited apart merge with the later action winning for each term.
// Kept in "dictionary-sync.json" (0600) of the support folder. A value with no lock of its own: its owner
// uses it from one thread.
struct DictionarySync {
    struct Entry {
        std::string term;   // as last added, untrimmed
        double added = 0;   // seconds since 1970; 0 for an adopted term
        double removed = 0; // 0 when never removed

        // Present while the last action was no removal.
        bool isPresent() const { return added >= removed; }
        bool operator==(const Entry&) const = default;
    };

    std::map<std::string, Entry> entries; // by key

    // The key of a term: `DictionaryTerm::key`.
    static std::string key(std::string_view term);

    // The state in the file; empty when it is missing or does not decode.
    static DictionarySync load(const std::filesystem::path& file);
    // Writes the state atomically with mode 0600; failures are ignored.
    void save(const std::filesystem::path& file) const;

    // Gives each term without an entry one that is present with both times 0.
    void adopt(const std::vector<std::string>& terms);
    // Records a change of the dictionary made at `time` (seconds since 1970).
    void noteChange(const std::vector<std::string>& before, const std::vector<std::string>& after, double time);
    // The entries to send, the current dictionary adopted first.
    std::string payload(const std::vector<std::string>& dictionary);
    // Folds the phone's entries in (not those that hold a line break or are too long); returns the new
    // dictionary, or nothing when it equals the current one or the payload cannot be read.
    std::optional<std::vector<std::string>> merge(std::string_view payload, const std::vector<std::string>& dictionary);

    bool operator==(const DictionarySync&) const = default;
};

} // namespace tarvish
