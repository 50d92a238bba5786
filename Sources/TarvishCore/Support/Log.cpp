#include "TarvishCore/Support/Log.h"

#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/InternetDate.h"
#include "TarvishCore/Support/LogFile.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvish::Log {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

struct Writer {
    LogFile file{url()};
    SerialQueue queue{"corvane.log"};
};

void waitForQueue(Writer& writer) {
    writer.queue.sync([] {});
}

pid_t writerProcess = 0;

// Never destroyed, so that threads still logging while the process exits find it in place; lines
// still queued when the process exits are written first. A forked child that exits without exec has
// no queue thread to wait for.
Writer& writer() {
    static Writer* const shared = [] {
        auto* created = new Writer;
        writerProcess = ::getpid();
        std::atexit([] {
            if (::getpid() == writerProcess) waitForQueue(writer());
        });
        return created;
    }();
    return *shared;
}

struct Entry {
    fs::path path;
    std::int64_t size;
    std::optional<system_clock::time_point> modified; // absent: older than any limit
};

// The folder's regular files; empty when the folder cannot be listed.
std::vector<Entry> regularFiles(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code entryError;
        // A symbolic link is not a regular file of the folder, whatever it points to.
        if (it->symlink_status(entryError).type() != fs::file_type::regular) continue;
        std::uintmax_t size = it->file_size(entryError);
        Entry entry{it->path(), entryError ? 0 : static_cast<std::int64_t>(size), std::nullopt};
        auto modified = it->last_write_time(entryError);
        if (!entryError) entry.modified = std::chrono::time_point_cast<system_clock::duration>(
            std::chrono::file_clock::to_sys(modified));
        entries.push_back(std::move(entry));
    }
    if (error) entries.clear();
    return entries;
}

} // namespace

void info(std::string_view message) {
    std::string line = fmt::format("{} {}\n", formatTime(system_clock::now()), message);
    Writer& shared = writer();
    shared.queue.post([&file = shared.file, line = std::move(line)] { file.append(line); });
}

const fs::path& url() {
    static const fs::path file = [] {
        fs::path folder = StandardFolders::current().logsFolder(AppName::folder);
        try {
            Files::createPrivateDirectory(folder);
        } catch (const std::system_error&) {
            // Appends will fail and drop their lines; logging never stops the program.
        }
        return folder / AppName::logFile;
    }();
    return file;
}

int trimDirectory(std::optional<fs::path> folder, std::int64_t maxBytes, double maxAgeDays,
                  system_clock::time_point now) {
    const fs::path sparedLog = AppName::logFile;
    const fs::path sparedBackup = LogFile::backupFor(sparedLog);

    std::vector<Entry> entries = regularFiles(folder ? *folder : url().parent_path());
    std::int64_t total = 0;
    for (const Entry& entry : entries) total += entry.size;
    // Oldest first; an absent date sorts before every date. Equal dates keep the listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });

    const double ageLimitSeconds = maxAgeDays * 86'400;
    int removed = 0;
    for (const Entry& entry : entries) {
        const fs::path name = entry.path.filename();
        if (name == sparedLog || name == sparedBackup) continue;
        const bool tooOld = !entry.modified ||
                            std::chrono::duration<double>(now - *entry.modified).count() > ageLimitSeconds;
        if (!tooOld && total <= maxBytes) continue;
        std::error_code error;
        if (fs::remove(entry.path, error)) {
            ++removed;
            total -= entry.size;
        }
    }
    return removed;
}

std::string formatTime(system_clock::time_point time) { return InternetDate::format(time, true); }

void flushForTesting() { waitForQueue(writer()); }

} // namespace tarvish::Log
