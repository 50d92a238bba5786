// Keeping the history within its retention, and the database and the audio folder consistent.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/SQLiteStatement.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/UnixTime.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

constexpr double secondsPerDay = 86'400;

// Entries created before this are older than `days` days; one exactly at it is not.
double cutOff(std::chrono::system_clock::time_point now, std::int64_t days) {
    // For 30 days this is now minus 2,592,000 seconds.
    return UnixTime::seconds(now) - static_cast<double>(days) * secondsPerDay;
}

} // namespace

// The query must select id, creation time and audio file in that order, since the columns are read
// by position. A statement that cannot be prepared gives an empty result, just like no matches.
std::vector<HistoryStore::AudioRow> HistoryStore::rows(const char* query, std::optional<double> parameter) {
    std::vector<AudioRow> rows;
    queue_.sync([&] {
        auto statement = SQLiteStatement::prepare(db_, query);
        if (!statement) return;
        if (parameter) statement->bindReal(1, *parameter);
        while (statement->step()) rows.push_back({statement->text(0), statement->real(1), statement->optionalText(2)});
    });
    return rows;
}

void HistoryStore::clearAudio(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    queue_.sync([&] {
        // One transaction spares a commit for each id.
        sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
        if (auto statement = SQLiteStatement::prepare(db_, "UPDATE history SET audio_file = NULL WHERE id = ?")) {
            for (const auto& id : ids) {
                statement->bindText(1, id);
                statement->step();
                // A stepped statement must be reset before it can take the next id.
                statement->rewind();
            }
        }
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    });
}

// Without a limit nothing is deleted. Otherwise the count covers history entries only, not the
// unfinished dictations pruned along with them.
int HistoryStore::prune(std::optional<std::int64_t> olderThanDays, TimePoint now) {
    if (!olderThanDays) return 0;
    const double cut = cutOff(now, *olderThanDays);
    // What a quit kept for the next start is history too.
    UnfinishedDictations(directory_).prune(UnixTime::date(cut), std::nullopt);
    // Read before the deletion, because the audio names are gone with the rows afterwards. Both
    // statements use the same cut.
    const auto old = rows("SELECT id, created_at, audio_file FROM history WHERE created_at < ?", cut);
    if (old.empty()) return 0;
    write("DELETE FROM history WHERE created_at < ?", [&](SQLiteStatement& statement) { statement.bindReal(1, cut); });
    // Files go after their rows, so an interruption leaves files without an entry, which
    // maintain() later collects as orphans.
    for (const auto& row : old)
        if (row.audio) removeAudio(*row.audio);
    return static_cast<int>(old.size());
}

HistoryMaintenanceReport HistoryStore::maintain(const Retention& retention, TimePoint now, double orphanGrace,
                                                bool forceVacuum) {
    const Usage before = usage();
    MaintenanceReport report;
    // Text retention comes first, so that entries it deletes no longer count towards the audio
    // limits below.
    report.entriesDeleted = prune(retention.textDays, now);

    // Entries with audio, oldest first; those whose file has gone only lose the reference.
    auto withAudio = rows("SELECT id, created_at, audio_file FROM history WHERE audio_file IS NOT NULL "
                          "ORDER BY created_at ASC",
                          std::nullopt);
    std::map<std::string, std::int64_t> sizes;
    std::vector<std::string> missing;
    std::erase_if(withAudio, [&](const AudioRow& row) {
        // A stored name that audioPath refuses is treated like a missing file: the entry loses its
        // reference and no file is touched.
        const auto path = audioPath(*row.audio);
        std::error_code error;
        // Looks at the link itself, so a symbolic link whose target is gone still counts as
        // present.
        if (path && fs::exists(fs::symlink_status(*path, error))) {
            sizes[*row.audio] = fileSize(*path);
            return false;
        }
        missing.push_back(row.id);
        return true;
    });

    std::vector<AudioRow> expired;
    auto remaining = withAudio.begin();
    if (retention.audioDays) {
        const double cut = cutOff(now, *retention.audioDays);
        UnfinishedDictations(directory_).prune(std::nullopt, UnixTime::date(cut));
        // Moves the expired rows to the front while keeping both groups oldest first, an order the
        // size limit below depends on.
        auto stillYoung = std::stable_partition(withAudio.begin(), withAudio.end(),
                                                [&](const AudioRow& row) { return row.created < cut; });
        expired.assign(withAudio.begin(), stillYoung);
        remaining = stillYoung;
    }
    if (retention.audioMaxBytes) {
        std::int64_t total = 0;
        for (auto row = remaining; row != withAudio.end(); ++row) total += sizes[*row->audio];
        // Drops the oldest recordings until the rest fits. With a limit of 100 and sizes 40, 50
        // and 30, the total of 120 falls to 80 after the first, and the loop stops; a total
        // exactly at the limit is kept.
        for (; total > *retention.audioMaxBytes && remaining != withAudio.end(); ++remaining) {
            expired.push_back(*remaining);
            total -= sizes[*remaining->audio];
        }
    }
    // Files go before their references, so an interruption leaves entries without a file, which
    // the next run clears as missing.
    for (const auto& row : expired) removeAudio(*row.audio);
    std::vector<std::string> cleared;
    for (const auto& row : expired) cleared.push_back(row.id);
    cleared.insert(cleared.end(), missing.begin(), missing.end());
    clearAudio(cleared);
    report.audioDeleted = static_cast<int>(expired.size());
    report.missingAudioCleared = static_cast<int>(missing.size());

    // Recordings of no entry; newer ones stay, since the entry of a recording is added after its file.
    std::set<std::string> referenced;
    // Queried afresh rather than taken from the list above, so that references just cleared are
    // gone and ones added in the meantime protect their files.
    for (const auto& row :
         rows("SELECT id, created_at, audio_file FROM history WHERE audio_file IS NOT NULL", std::nullopt))
        referenced.insert(*row.audio);
    for (const auto& file : audioFilesOnDisk()) {
        if (referenced.contains(file.rel)) continue;
        // The grace is in seconds. A modification time in the future gives a negative age, so with
        // a grace of zero or more such a file stays.
        if (std::chrono::duration<double>(now - file.modified).count() > orphanGrace) {
            removeAudio(file.rel);
            ++report.orphanFilesDeleted;
        }
    }

    if (report.entriesDeleted > 0 || forceVacuum) compact(forceVacuum, report);
    const Usage after = usage();
    // Clamped at zero, since writes during the run can make the store larger than it was at the
    // start.
    report.bytesFreed =
        std::max<std::int64_t>(0, before.databaseBytes + before.audioBytes - after.databaseBytes - after.audioBytes);
    return report;
}

// Unless forced, rewrites the database only with more than 64 free pages that also exceed a fifth
// of the total: 100 free of 499 qualifies, 100 of 500 does not.
void HistoryStore::compact(bool force, MaintenanceReport& report) {
    queue_.sync([&] {
        int freePages = 0, pages = 0;
        if (auto statement = SQLiteStatement::prepare(
                db_, "SELECT freelist_count, page_count FROM pragma_freelist_count, pragma_page_count");
            statement && statement->step()) {
            freePages = statement->integer(0);
            pages = statement->integer(1);
        }
        // Worth it only when more than a fifth of the pages are free.
        if (force || (freePages > 64 && pages < 5 * freePages))
            report.vacuumed = sqlite3_exec(db_, "VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Comes after the vacuum, which in WAL mode writes its pages to the log; the checkpoint
        // moves them into the database file and cuts the log to nothing, so the usage measured
        // next can show the gain.
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    });
}

} // namespace tarvish
