#pragma once

#include "TarvishCore/Storage/HistoryItem.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// Dictations not in the history yet, kept privately in the history folder until they are or the next
// start finishes them: a recording still being said or whose text was not known yet (see
// GrowingRecording), or an entry the history had not answered for. Each is "<id>.json" (the entry) and,
// when it has samples, "<id>.wav" beside it. The history's clearing and retention cover them as they
// cover its entries.
class UnfinishedDictations {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    struct Dictation {
        HistoryItem item;           // its texts empty while `recognised` is false
        bool recognised = false;
        std::vector<float> samples; // 16 kHz: what is still to be recognised, or the recording of the entry
    };

    // In "Unfinished" below the history folder, made on the first keep.
    explicit UnfinishedDictations(const std::filesystem::path& historyFolder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path recordingOf(const std::string& id) const { return folder_ / (id + ".wav"); }

    // Replaces what is kept under the item's id, whole or not at all: false, leaving nothing of this keep
    // that no earlier one uses, when it could not be written. Texts that are not UTF-8 are kept with
    // replacement characters. Waits for the disk.
    bool keep(const Dictation& dictation);
    void remove(const std::string& id);
    // Everything kept, oldest first; one still to be recognised whose entry names no length is as long
    // as its recording. A recording whose entry was never written comes back as a cancelled dictation
    // still to be recognised, or is removed when it cannot be read; an entry that cannot be read is left
    // where it is.
    std::vector<Dictation> all();

    // Dictations created before `textCut` go whole, as the history's clearing and retention judge its
    // entries; recognised ones created before `recordingCut` lose their recording (one still to be
    // recognised keeps it until it is).
    void prune(std::optional<TimePoint> textCut, std::optional<TimePoint> recordingCut);

private:
    std::filesystem::path folder_;
};

} // namespace tarvish
