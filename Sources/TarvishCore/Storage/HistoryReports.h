#pragma once

#include <cstdint>

namespace tarvish {

// What one maintenance pass of the history did.
struct HistoryMaintenanceReport {
    int entriesDeleted = 0;      // by the text age
    int audioDeleted = 0;        // by the audio age and the size cap (counted when removal was attempted)
    int orphanFilesDeleted = 0;  // recordings of no entry, past the grace
    int missingAudioCleared = 0; // entries whose recording had gone
    std::int64_t bytesFreed = 0; // decrease of database plus audio bytes, never negative
    bool vacuumed = false;       // a compaction ran and succeeded

    // bytesFreed alone does not count.
    bool changedAnything() const {
        return entriesDeleted + audioDeleted + orphanFilesDeleted + missingAudioCleared > 0 || vacuumed;
    }
    bool operator==(const HistoryMaintenanceReport&) const = default;
};

// The space the history takes, for the storage display.
struct HistoryUsage {
    std::int64_t databaseBytes = 0; // "history.sqlite" with its "-wal" and "-shm" files
    std::int64_t audioBytes = 0;
    int audioFiles = 0;
    int entries = 0;

    bool operator==(const HistoryUsage&) const = default;
};

// Dictations since a date, for the menu and the panel.
struct HistoryStats {
    int count = 0;
    int words = 0;      // of the delivered texts
    double seconds = 0; // recorded
};

} // namespace tarvish
