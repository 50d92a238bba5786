// The space the history takes on disk. Sizes never follow symbolic links: a link counts as itself.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/SQLiteStatement.h"

#include <sys/stat.h>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Allocated bytes, as the disk sees them; the file system always reports st_blocks in 512-byte units.
std::int64_t allocatedBytes(const struct stat& status) { return static_cast<std::int64_t>(status.st_blocks) * 512; }

void addRegularFileSizes(const fs::path& folder, std::int64_t& total) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        struct stat status;
        if (::lstat(entry->path().c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode))
            addRegularFileSizes(entry->path(), total);
        else if (S_ISREG(status.st_mode))
            total += allocatedBytes(status);
    }
}

} // namespace

std::int64_t HistoryStore::fileSize(const fs::path& file) {
    struct stat status;
    return ::lstat(file.c_str(), &status) == 0 ? allocatedBytes(status) : 0;
}

std::int64_t HistoryStore::directorySize(const fs::path& folder) {
    std::int64_t total = 0;
    addRegularFileSizes(folder, total);
    return total;
}

std::vector<HistoryStore::AudioFileOnDisk> HistoryStore::audioFilesOnDisk() const {
    std::vector<AudioFileOnDisk> files;
    std::error_code error;
    for (fs::directory_iterator entry(directory_ / "audio", error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat status;
        if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const auto modified =
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
        files.push_back({"audio/" + entry->path().filename().string(), allocatedBytes(status),
                         TimePoint(std::chrono::duration_cast<TimePoint::duration>(modified))});
    }
    return files;
}

HistoryUsage HistoryStore::usage() {
    Usage usage;
    // Counted first, in turn with the store's statements, so that the sizes include every write before.
    usage.entries = countEntries(std::nullopt);
    for (const char* name : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"})
        usage.databaseBytes += fileSize(directory_ / name);
    for (const auto& file : audioFilesOnDisk()) {
        ++usage.audioFiles;
        usage.audioBytes += file.bytes;
    }
    return usage;
}

} // namespace tarvish
