#pragma once

#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Storage/HistoryReports.h"
#include "TarvishCore/Storage/HistoryRetention.h"
#include "TarvishCore/Storage/HistoryStoreError.h"
#include "TarvishCore/Storage/HistoryWrite.h"
#include "TarvishCore/Storage/QueuedHistoryEdits.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace tarvish {

class SQLiteStatement;

// The dictation history: "history.sqlite" (write-ahead log) in the history folder, and the
// recordings in its "audio" subfolder. One store per process, shared by all its users; every
// statement runs on the serial queue "corvane.history", in the order submitted, while the caller
// waits (a queued add excepted). Failed writes change nothing; they are logged and handed to the
// write-failure handler. Failed reads give empty results. The file stays writable by any SQLite client
// (no trigger needs more than plain SQL) and is marked with `PRAGMA user_version`; what other clients
// changed is indexed on the queue after opening, and searches scan until then.
class HistoryStore {
public:
    using Retention = HistoryRetention;
    using MaintenanceReport = HistoryMaintenanceReport;
    using Usage = HistoryUsage;
    using Stats = HistoryStats;
    using StoreError = HistoryStoreError;
    using TimePoint = std::chrono::system_clock::time_point;

    // Opens or creates the database and the "audio" folder (mode 0700, with missing parents).
    // Throws std::system_error when a folder cannot be made, StoreError when the database cannot be
    // opened or prepared. `catchUpTurns`, when given, is handed each batch of the indexes' catch-up
    // and puts it on the queue when it runs the task, so that a test can hold the catch-up between
    // batches; it must outlive the store and run nothing after the store's end. Without it each batch
    // goes on the queue at once.
    explicit HistoryStore(std::filesystem::path directory, Executor* catchUpTurns = nullptr);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    // The edits still queued, for the last moment of a process that cannot wait for them (see
    // QueuedHistoryEdits::keep); they outlive the store.
    std::shared_ptr<QueuedHistoryEdits> queuedEdits() const { return edits_; }

    // Hears of each write that failed (a read-only, full or damaged database), on the writer's thread:
    // the caller's, or the store's queue for a queued add, where it must not wait for the store.
    void setWriteFailureHandler(std::function<void(const StoreError&)> handler);

    // Stores the item, replacing an entry with the same id whole (its rating included); false when
    // the write failed.
    bool add(const HistoryItem& item);
    // The same write without waiting for it: it runs after every statement submitted before and
    // before every one submitted after. A `recording` that is not empty is saved first as the entry's
    // recording (see saveAudio); the entry is stored without one when it cannot be, and a recording saved
    // for an entry that could not be stored goes again. `answered` hears on the store's queue what became
    // of the item (never `temporaryFolder`), after the write-failure handler; it must not wait for the
    // store. The store's end waits for the writes it holds.
    void queueAdd(HistoryItem item, std::vector<float> recording, std::function<void(HistoryWrite)> answered);
    // At most `limit` entries, newest first; a search keeps the entries whose text or raw text
    // contains it (ASCII letters in any case; "%" and "_" match themselves).
    std::vector<HistoryItem> recent(int limit, const std::optional<std::string>& search = std::nullopt);
    // The edits of the history page are queued like `queueAdd`: they return at once, every later
    // statement sees them, and a failure goes to the write-failure handler on the store's queue.
    void updateText(const std::string& id, const std::string& text, const std::string& outcome);
    void setRating(const std::string& id, int rating);
    // Deletes the entry and its recording. (`delete` is taken by the language.)
    void deleteItem(const std::string& id);
    // What a conditional edit did: wrote, found a newer text and left it, or failed to write.
    enum class TextUpdate { written, newerText, failed };
    // Writes `text` and `outcome` only while the entry's text is still `expected`, so that a slow
    // rewrite never overwrites a newer edit. Waits for the answer.
    TextUpdate updateTextIfUnchanged(const std::string& id, const std::string& expected, const std::string& text,
                                     const std::string& outcome);
    // Deletes every entry and every recording, and what a quit kept for the next start (see
    // UnfinishedDictations) that was said before it; queued like the edits above. A deletion and a
    // clearing leave no copy of a text in the database's files.
    void deleteAll();
    // When the latest clearing was asked for, in this run or in an earlier one whose quit kept it: a
    // dictation said before it is no longer the history's, wherever a copy of it waits. Any thread.
    std::optional<TimePoint> clearedBefore() const;
    // Writes a compacted copy of the database to `target`, replacing a file there. Throws StoreError.
    void exportDatabase(const std::filesystem::path& target);
    // Adds the entries of another history database whose ids are new, without their ratings, and
    // returns how many were added. The file is only read; recordings are kept only where they have the
    // store's own form "audio/<id>.wav". Throws StoreError when the file is no history database.
    int importDatabase(const std::filesystem::path& source);

    // Deletes entries older than `olderThanDays` days before `now`, with their recordings and what a quit
    // kept of that age; absent days delete nothing. Returns the number of entries deleted.
    int prune(std::optional<std::int64_t> olderThanDays, TimePoint now);
    // One maintenance pass: text age, audio age (of what a quit kept too), audio size cap (oldest first),
    // references to vanished recordings, recordings of no entry older than `orphanGrace` seconds, then
    // compaction when forced or worthwhile. Never throws.
    MaintenanceReport maintain(const Retention& retention, TimePoint now, double orphanGrace, bool forceVacuum);
    Usage usage();
    // The bytes of every regular file below `folder`, hidden ones included; 0 when it cannot be listed.
    static std::int64_t directorySize(const std::filesystem::path& folder);

    // Writes the recording of entry `id` (16 kHz) and returns its name relative to the history folder,
    // "audio/<id>.wav", or nothing when it could not be written. The database is not touched. In turn
    // with the store's statements, so that a queued deletion never takes it.
    std::optional<std::string> saveAudio(std::span<const float> samples, const std::string& id);
    // Entries created at or after `since` among the newest 100,000.
    Stats stats(TimePoint since);

private:
    struct AudioRow {
        std::string id;
        double created; // seconds since 1970
        std::optional<std::string> audio;
    };
    struct AudioFileOnDisk {
        std::string rel; // "audio/<name>"
        std::int64_t bytes;
        TimePoint modified;
    };

    void exec(const char* sql);
    // The database's message for the last failure.
    static std::string errorMessage(sqlite3* db);
    // Brings the search indexes of the file to this build's layout and queues the catch-up of what they
    // lack; on the queue, after opening. Without them searches scan.
    void openSearchIndexes();
    bool upgradeSearchIndexes();
    // Whether entries were changed since `index` last indexed them; an index behind serves no search.
    bool indexBehind(const std::string& index);
    // Runs `change`, statements that write entries which say whether they succeeded, in one transaction
    // with the indexing of what it changed; on the queue. The database's message when it failed, after
    // which nothing changed; `lastFailureNoSpace_` then says whether the disk was full.
    std::optional<std::string> changeEntries(const std::function<bool()>& change);
    // Empties the search indexes along with the table; within changeEntries.
    bool emptySearchIndexes();
    // Indexes, a batch per turn of the queue, the entries changed while an index was behind.
    void queueCatchUp();
    void catchUp();
    std::optional<SQLiteStatement> listing(int limit);
    // The search statement, bound: through an index where it narrows the search, else a scan.
    std::optional<SQLiteStatement> searchStatement(const std::string& search, int limit);
    // The rows a statement changed, or the database's message when it failed.
    struct WriteResult {
        int changed = 0;
        std::optional<std::string> failure;
        bool noSpace = false; // the failure came of a full disk
    };
    // Prepares `sql` on the queue, binds and runs it; a failure is reported and changes nothing.
    WriteResult write(const char* sql, const std::function<void(SQLiteStatement&)>& bind);
    // Prepares, binds and runs `sql`; on the queue.
    WriteResult runWrite(const char* sql, const std::function<void(SQLiteStatement&)>& bind);
    using Edit = QueuedHistoryEdits::Edit;
    // Runs the edit later on the queue, noted in `edits_` until it ran; a failure is announced there.
    void queueEdit(Edit edit);
    // On the queue.
    void apply(const Edit& edit);
    // What an earlier process kept of its queue; on the queue, right after opening.
    void applyKeptEdits(const std::vector<Edit>& kept);
    void noteClearing(TimePoint moment);
    // Writes the log back into the database, after a deletion; on the queue.
    void forgetDeletedTexts();
    // Logs a failed write and tells the handler; outside the queue, so that the handler may use the store.
    void reportWriteFailure(const std::string& message);
    static void announceWriteFailure(const std::function<void(const StoreError&)>& handler, const std::string& message);
    std::function<void(const StoreError&)> writeFailureHandler();
    std::vector<AudioRow> rows(const char* query, std::optional<double> parameter);
    // The entry's stored recording path; on the queue.
    std::optional<std::string> audioFile(const std::string& id);
    void clearAudio(const std::vector<std::string>& ids);
    // Rows of the history table, counting at most `cap`.
    int countEntries(std::optional<int> cap);
    // Attaches `source` as "src", read-only whatever its file permissions. Throws StoreError.
    void attachReadOnly(const std::filesystem::path& source);
    // Whether the attached "src" holds a history table with every column an import copies.
    std::optional<StoreError> checkImportedLayout();
    void compact(bool force, MaintenanceReport& report);

    // The recording a stored relative path names: only "audio/<name>" with a plain file name, so that
    // no stored value can reach outside the audio folder.
    std::optional<std::filesystem::path> audioPath(const std::string& rel) const;
    void removeAudio(const std::string& rel) const;
    // saveAudio's work; on the queue.
    std::optional<std::string> writeAudio(std::span<const float> samples, const std::string& id);
    std::vector<AudioFileOnDisk> audioFilesOnDisk() const;
    static std::int64_t fileSize(const std::filesystem::path& file);

    sqlite3* db_ = nullptr;
    // On the queue only.
    bool searchIndexed_ = false;
    bool catchUpQueued_ = false;
    bool lastFailureNoSpace_ = false;
    bool closing_ = false;
    std::mutex handlerLock_;
    std::function<void(const StoreError&)> onWriteFailure_; // under handlerLock_
    mutable std::mutex clearingLock_;
    std::optional<TimePoint> clearedBefore_; // under clearingLock_
    Executor* catchUpTurns_;
    SerialQueue queue_{"corvane.history"};
    std::filesystem::path directory_;
    std::shared_ptr<QueuedHistoryEdits> edits_;
};

} // namespace tarvish
