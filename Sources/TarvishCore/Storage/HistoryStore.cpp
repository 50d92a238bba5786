#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/SQLiteStatement.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"
#include "TarvishCore/Support/UnixTime.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

constexpr const char* createTable =
    "CREATE TABLE IF NOT EXISTS history (\n"
    "  id TEXT PRIMARY KEY, created_at REAL NOT NULL, text TEXT NOT NULL, raw_text TEXT NOT NULL,\n"
    "  app_name TEXT, bundle_id TEXT, duration REAL NOT NULL, latency REAL NOT NULL,\n"
    "  outcome TEXT NOT NULL, audio_file TEXT);\n"
    "CREATE INDEX IF NOT EXISTS idx_history_created ON history(created_at DESC);";

// Another connection (a backup tool, a second copy of the store) holds the write lock only briefly; a
// write waits this long for it instead of failing at once with "database is locked".
constexpr int busyTimeoutMilliseconds = 5000;

constexpr const char* addRatingColumn = "ALTER TABLE history ADD COLUMN rating INTEGER NOT NULL DEFAULT 0;";

// Imported rows are first copied out of the attached file, so that the file is detached, and its schema
// no longer trusted, by the time the rows reach the history and its triggers. They keep a
// recording only in the form the store writes itself, so that a crafted database cannot point
// maintenance at a file elsewhere.
constexpr const char* stageImportedEntries =
    "DROP TABLE IF EXISTS temp.imported_history;\n"
    "CREATE TEMP TABLE imported_history AS\n"
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome,"
    " CASE WHEN audio_file = 'audio/' || id || '.wav' AND instr(id, '/') = 0 THEN audio_file END AS audio_file"
    " FROM src.history;";

// One statement, so one transaction however many rows it adds.
constexpr const char* copyImportedEntries =
    "INSERT OR IGNORE INTO history (id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, "
    "audio_file)\n"
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file"
    " FROM temp.imported_history;";

constexpr const char* checkImportedSchema =
    "SELECT (SELECT count(*) FROM src.sqlite_master WHERE type = 'table' AND name = 'history' COLLATE NOCASE),"
    " (SELECT count(*) FROM pragma_table_info('history', 'src') WHERE lower(name) IN ('id', 'created_at', 'text',"
    " 'raw_text', 'app_name', 'bundle_id', 'duration', 'latency', 'outcome', 'audio_file'))";

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// "file:" URI of a path for SQLite, which then honours "?mode=ro".
std::string fileURI(const fs::path& path) {
    std::string uri = "file:";
    for (unsigned char c : fs::absolute(path).string()) {
        if (isUnreserved(c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

constexpr const char* insertItem =
    "INSERT OR REPLACE INTO history (id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, "
    "audio_file, rating) VALUES (?,?,?,?,?,?,?,?,?,?,?)";

void bindItem(SQLiteStatement& statement, const HistoryItem& item) {
    statement.bindText(1, item.id);
    statement.bindReal(2, UnixTime::seconds(item.createdAt));
    statement.bindText(3, item.text);
    statement.bindText(4, item.rawText);
    statement.bindOptionalText(5, item.appName);
    statement.bindOptionalText(6, item.bundleID);
    statement.bindReal(7, item.durationSeconds);
    statement.bindReal(8, item.latencySeconds);
    statement.bindText(9, item.outcome);
    statement.bindOptionalText(10, item.audioFile);
    statement.bindInt(11, item.rating);
}

HistoryItem item(const SQLiteStatement& row) {
    return {.id = row.text(0),
            .createdAt = UnixTime::date(row.real(1)),
            .text = row.text(2),
            .rawText = row.text(3),
            .appName = row.optionalText(4),
            .bundleID = row.optionalText(5),
            .durationSeconds = row.real(6),
            .latencySeconds = row.real(7),
            .outcome = row.text(8),
            .audioFile = row.optionalText(9),
            .rating = row.integer(10)};
}

} // namespace

HistoryStore::HistoryStore(fs::path directory, Executor* catchUpTurns)
    : catchUpTurns_(catchUpTurns), directory_(std::move(directory)), edits_(std::make_shared<QueuedHistoryEdits>(directory_)) {
    Files::createPrivateDirectory(directory_);
    Files::createPrivateDirectory(directory_ / "audio");
    const fs::path file = directory_ / "history.sqlite";
    // SQLite gives new journals the database's mode; those of an older version are made private here.
    try {
        Files::makePrivateFile(file);
        for (const char* journal : {"-wal", "-shm"})
            if (fs::exists(file.string() + journal)) Files::makePrivateFile(file.string() + journal);
    } catch (const std::system_error&) {
        throw StoreError::open(file.string());
    }
    // URI names are enabled only so that imports can attach read-only; the path given is absolute.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
    if (sqlite3_open_v2(fs::absolute(file).c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError::open(file.string());
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    try {
        exec("PRAGMA journal_mode=WAL;");
        exec(createTable);
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
    sqlite3_exec(db_, addRatingColumn, nullptr, nullptr, nullptr); // fails once the column exists
    // A replacing add deletes the old row; only with recursive triggers is its deletion noted.
    sqlite3_exec(db_, "PRAGMA recursive_triggers = ON;", nullptr, nullptr, nullptr);
    // A deleted text is overwritten in the file, whatever the library's build chose.
    sqlite3_exec(db_, "PRAGMA secure_delete = ON;", nullptr, nullptr, nullptr);
    // Read here, so that a clearing an earlier run asked for is known before anything of this one; carried
    // out on the queue first of all.
    auto kept = edits_->takeKept();
    for (const Edit& edit : kept)
        if (edit.kind == Edit::Kind::clearing) noteClearing(edit.at);
    // An earlier layout may take a moment to bring up to date: not on the caller's thread.
    queue_.post([this, kept = std::move(kept)] {
        openSearchIndexes();
        applyKeptEdits(kept);
    });
}

HistoryStore::~HistoryStore() {
    queue_.sync([this] { closing_ = true; }); // the queued adds, before the database closes
    sqlite3_close(db_);
}

std::function<void(const HistoryStoreError&)> HistoryStore::writeFailureHandler() {
    std::lock_guard guard(handlerLock_);
    return onWriteFailure_;
}

std::string HistoryStore::errorMessage(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "?";
}

void HistoryStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
    std::string text = message ? message : "?";
    sqlite3_free(message);
    throw StoreError::sql(text);
}

void HistoryStore::setWriteFailureHandler(std::function<void(const StoreError&)> handler) {
    // Not in turn with the queue: the start that sets it must not wait for the layout's upgrade there.
    std::lock_guard guard(handlerLock_);
    onWriteFailure_ = std::move(handler);
}

HistoryStore::WriteResult HistoryStore::runWrite(const char* sql, const std::function<void(SQLiteStatement&)>& bind) {
    int changed = 0;
    const auto failure = changeEntries([&] {
        auto statement = SQLiteStatement::prepare(db_, sql);
        if (statement) bind(*statement);
        if (!statement || !statement->run()) return false;
        changed = sqlite3_changes(db_);
        return true;
    });
    if (failure) return {0, failure, lastFailureNoSpace_};
    return {changed, std::nullopt};
}

HistoryStore::WriteResult HistoryStore::write(const char* sql, const std::function<void(SQLiteStatement&)>& bind) {
    WriteResult result;
    queue_.sync([&] { result = runWrite(sql, bind); });
    if (result.failure) reportWriteFailure(*result.failure);
    return result;
}

void HistoryStore::reportWriteFailure(const std::string& message) {
    announceWriteFailure(writeFailureHandler(), message);
}

void HistoryStore::announceWriteFailure(const std::function<void(const StoreError&)>& handler,
                                        const std::string& message) {
    Log::info("history: a write failed: " + message);
    if (handler) handler(StoreError::sql(message));
}

bool HistoryStore::add(const HistoryItem& item) {
    return write(insertItem, [&](SQLiteStatement& statement) { bindItem(statement, item); }).changed > 0;
}

void HistoryStore::queueAdd(HistoryItem item, std::vector<float> recording, std::function<void(HistoryWrite)> answered) {
    queue_.post([this, item = std::move(item), recording = std::move(recording), answered = std::move(answered)]() mutable {
        if (!recording.empty()) item.audioFile = writeAudio(recording, item.id);
        const WriteResult result = runWrite(insertItem, [&](SQLiteStatement& statement) { bindItem(statement, item); });
        HistoryWrite answer{.stored = result.changed > 0, .noSpace = result.failure && result.noSpace};
        answer.withoutRecording = answer.stored && !recording.empty() && !item.audioFile;
        // A recording of no entry only takes the room the entry needs when it is written again.
        if (!answer.stored && item.audioFile) removeAudio(*item.audioFile);
        if (result.failure) announceWriteFailure(writeFailureHandler(), *result.failure);
        if (answered) answered(answer);
    });
}

std::vector<HistoryItem> HistoryStore::recent(int limit, const std::optional<std::string>& search) {
    const std::string needle(UnicodeText::trimmingWhitespace(search.value_or(std::string())));
    std::vector<HistoryItem> items;
    queue_.sync([&] {
        auto statement = needle.empty() ? listing(limit) : searchStatement(needle, limit);
        if (!statement) return;
        while (statement->step()) items.push_back(item(*statement));
    });
    return items;
}

std::optional<SQLiteStatement> HistoryStore::listing(int limit) {
    auto statement = SQLiteStatement::prepare(
        db_, "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
             " FROM history ORDER BY created_at DESC LIMIT ?");
    if (statement) statement->bindInt(1, limit);
    return statement;
}

void HistoryStore::updateText(const std::string& id, const std::string& text, const std::string& outcome) {
    queueEdit({.kind = Edit::Kind::text, .id = id, .text = text, .outcome = outcome});
}

HistoryStore::TextUpdate HistoryStore::updateTextIfUnchanged(const std::string& id, const std::string& expected,
                                                             const std::string& text, const std::string& outcome) {
    const WriteResult result =
        write("UPDATE history SET text = ?, outcome = ? WHERE id = ? AND text = ?", [&](SQLiteStatement& statement) {
            statement.bindText(1, text);
            statement.bindText(2, outcome);
            statement.bindText(3, id);
            statement.bindText(4, expected);
        });
    if (result.failure) return TextUpdate::failed;
    return result.changed > 0 ? TextUpdate::written : TextUpdate::newerText;
}

void HistoryStore::setRating(const std::string& id, int rating) {
    queueEdit({.kind = Edit::Kind::rating, .id = id, .rating = rating});
}

std::optional<std::string> HistoryStore::audioFile(const std::string& id) {
    auto statement = SQLiteStatement::prepare(db_, "SELECT audio_file FROM history WHERE id = ?");
    if (!statement) return std::nullopt;
    statement->bindText(1, id);
    return statement->step() ? statement->optionalText(0) : std::nullopt;
}

void HistoryStore::deleteItem(const std::string& id) { queueEdit({.kind = Edit::Kind::deletion, .id = id}); }

void HistoryStore::deleteAll() { queueEdit({.kind = Edit::Kind::clearing}); }

std::optional<HistoryStore::TimePoint> HistoryStore::clearedBefore() const {
    std::lock_guard guard(clearingLock_);
    return clearedBefore_;
}

void HistoryStore::noteClearing(TimePoint moment) {
    std::lock_guard guard(clearingLock_);
    clearedBefore_ = std::max(clearedBefore_.value_or(moment), moment);
}

void HistoryStore::queueEdit(Edit edit) {
    edit.at = std::chrono::system_clock::now();
    if (edit.kind == Edit::Kind::clearing) noteClearing(edit.at);
    const std::uint64_t ticket = edits_->queued(edit);
    queue_.post([this, edit = std::move(edit), ticket] {
        apply(edit);
        edits_->ran(ticket);
    });
}

void HistoryStore::apply(const Edit& edit) {
    std::optional<std::string> failure;
    switch (edit.kind) {
    case Edit::Kind::text:
        failure = runWrite("UPDATE history SET text = ?, outcome = ? WHERE id = ?", [&](SQLiteStatement& statement) {
                      statement.bindText(1, edit.text);
                      statement.bindText(2, edit.outcome);
                      statement.bindText(3, edit.id);
                  }).failure;
        break;
    case Edit::Kind::rating:
        failure = runWrite("UPDATE history SET rating = ? WHERE id = ?", [&](SQLiteStatement& statement) {
                      statement.bindInt(1, edit.rating);
                      statement.bindText(2, edit.id);
                  }).failure;
        break;
    case Edit::Kind::deletion: {
        const auto file = audioFile(edit.id);
        failure = runWrite("DELETE FROM history WHERE id = ?", [&](SQLiteStatement& statement) {
                      statement.bindText(1, edit.id);
                  }).failure;
        if (file) removeAudio(*file);
        forgetDeletedTexts();
        break;
    }
    case Edit::Kind::clearing: {
        failure = changeEntries([this] {
            return sqlite3_exec(db_, "DELETE FROM history;", nullptr, nullptr, nullptr) == SQLITE_OK && emptySearchIndexes();
        });
        std::error_code ignored;
        fs::remove_all(directory_ / "audio", ignored);
        // What a quit kept goes as far as it was said before the clearing was asked for.
        UnfinishedDictations(directory_).prune(edit.at, std::nullopt);
        try {
            Files::createPrivateDirectory(directory_ / "audio");
        } catch (const std::system_error&) {
            // The next saveAudio then fails and the dictation is stored without its recording.
        }
        forgetDeletedTexts();
        break;
    }
    }
    if (failure) announceWriteFailure(writeFailureHandler(), *failure);
}

void HistoryStore::forgetDeletedTexts() {
    // The write-ahead log still holds the pages as they were before the deletion until it is written
    // back; a quit does that too, but the user asked for the text to go now.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
}

void HistoryStore::applyKeptEdits(const std::vector<Edit>& kept) {
    if (kept.empty()) return;
    Log::info(fmt::format("history: carrying out {} edits the last run could not", kept.size()));
    for (const Edit& edit : kept) apply(edit);
}

void HistoryStore::exportDatabase(const fs::path& target) {
    std::error_code ignored;
    fs::remove(target, ignored);
    queue_.sync([&] {
        auto statement = SQLiteStatement::prepare(db_, "VACUUM INTO ?");
        if (!statement) throw StoreError::sql(errorMessage(db_));
        statement->bindText(1, fs::absolute(target).string());
        if (!statement->run()) throw StoreError::sql(errorMessage(db_));
    });
}

int HistoryStore::countEntries(std::optional<int> cap) {
    int count = 0;
    queue_.sync([&] {
        auto statement = SQLiteStatement::prepare(db_, "SELECT COUNT(*) FROM (SELECT 1 FROM history LIMIT ?)");
        if (!statement) return;
        statement->bindInt(1, cap.value_or(-1)); // a negative limit is none
        if (statement->step()) count = statement->integer(0);
    });
    return count;
}

void HistoryStore::attachReadOnly(const fs::path& source) {
    auto attach = SQLiteStatement::prepare(db_, "ATTACH DATABASE ? AS src");
    if (!attach) throw StoreError::sql(errorMessage(db_));
    attach->bindText(1, fileURI(source) + "?mode=ro");
    if (!attach->run()) throw StoreError::sql(errorMessage(db_));
}

std::optional<HistoryStoreError> HistoryStore::checkImportedLayout() {
    auto schema = SQLiteStatement::prepare(db_, checkImportedSchema);
    if (!schema || !schema->step()) return StoreError::sql(errorMessage(db_));
    if (schema->integer(0) != 1 || schema->integer(1) != 10)
        return StoreError::sql("the imported database has no history table of this layout");
    return std::nullopt;
}

int HistoryStore::importDatabase(const fs::path& source) {
    int added = 0;
    queue_.sync([&] {
        // The imported file comes from outside: while it is attached its schema may call no function
        // with side effects.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        std::optional<StoreError> failure;
        try {
            attachReadOnly(source);
            failure = checkImportedLayout();
            if (!failure) exec(stageImportedEntries);
        } catch (const StoreError& error) {
            failure = error;
        }
        sqlite3_exec(db_, "DETACH DATABASE src;", nullptr, nullptr, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
        if (!failure) {
            const auto copyFailure = changeEntries([this, &added] {
                if (sqlite3_exec(db_, copyImportedEntries, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
                // In the same turn of the queue, so that a dictation stored meanwhile is not counted.
                added = sqlite3_changes(db_);
                return true;
            });
            if (copyFailure) failure = StoreError::sql(*copyFailure);
        }
        sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.imported_history;", nullptr, nullptr, nullptr);
        if (failure) throw *failure;
    });
    return added;
}

} // namespace tarvish
