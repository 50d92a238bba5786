#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvish {

// The edits of the history page that the history's queue has not carried out yet (it may wait behind
// another program's lock on the database). A process that has to end before the queue is through keeps
// them in "Unfinished/queued-edits.json" below the history folder, and the next start carries them out,
// so that a deleted entry does not come back and a rating is not lost. Any thread.
class QueuedHistoryEdits {
public:
    struct Edit {
        enum class Kind { text, rating, deletion, clearing };
        Kind kind = Kind::text;
        std::string id;      // of the entry; none for a clearing
        std::string text;    // a text edit's text and outcome
        std::string outcome;
        int rating = 0;
        std::chrono::system_clock::time_point at; // when it was asked for
        bool operator==(const Edit&) const = default;
    };

    explicit QueuedHistoryEdits(const std::filesystem::path& historyFolder);

    // The edit is queued; the returned ticket ends it once it ran.
    std::uint64_t queued(Edit edit);
    void ran(std::uint64_t ticket);
    // Writes what is still queued, in order, and logs it by kind; false when nothing could be written.
    // At the very end of a process: waits only for the disk.
    bool keep();
    // What an earlier process kept, in order; the file goes once it was read.
    std::vector<Edit> takeKept();

private:
    std::filesystem::path file_;
    std::mutex lock_;
    std::map<std::uint64_t, Edit> queued_; // by ticket, in the order queued
    std::uint64_t next_ = 0;
};

} // namespace tarvish
