#pragma once

#include "TarvishCore/Storage/HistoryItem.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvish {

// Dictations the quit could not see into the history, kept privately in the history folder until the
// next start finishes them: a recording whose text was not known yet, or an entry the history had not
// answered for. Each is "<id>.json" (the entry) and, when it has samples, "<id>.wav" beside it.
class UnfinishedDictations {
public:
    struct Dictation {
        HistoryItem item;           // its texts empty while `recognised` is false
        bool recognised = false;
        std::vector<float> samples; // 16 kHz: what is still to be recognised, or the recording of the entry
    };

    // In "Unfinished" below the history folder, made on the first keep.
    explicit UnfinishedDictations(const std::filesystem::path& historyFolder);

    // Replaces what is kept under the item's id; false when it could not be written. Waits for the disk.
    bool keep(const Dictation& dictation);
    void remove(const std::string& id);
    // Everything kept, oldest first; what cannot be read is left where it is.
    std::vector<Dictation> all() const;

private:
    std::filesystem::path folder_;
};

} // namespace tarvish
