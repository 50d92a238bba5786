// Keeping the search indexes in step with the history table. The file must stay writable by any SQLite
// client, and one of the indexes needs a tokenizer only this store registers, so no trigger writes an
// index. Plain triggers note instead which entries each index may hold stale, with the texts the index
// holds for them; the store indexes what its own writes noted in the same transaction, and what other
// clients noted in batches on its queue after opening. An index with notes pending serves no search.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/CharacterGrams.h"
#include "TarvishCore/Storage/SQLiteStatement.h"

#include <sqlite3.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace tarvish {

namespace {

// Whether the connection's last failure came of a full disk (SQLite's own code, or a write it made that
// the system refused for lack of space).
bool outOfSpace(sqlite3* db) {
    return (sqlite3_errcode(db) & 0xff) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
}

// The layout of the search indexes that `PRAGMA user_version` names. Files before it have 0: their
// triggers wrote the indexes themselves.
constexpr int indexLayoutVersion = 1;

// Entries a catch-up indexes in one transaction, short enough for a search waiting behind it.
constexpr int catchUpBatch = 250;

constexpr const char* searchIndexNames[] = {"history_search", "history_grams"};

std::string changesOf(const std::string& index) { return index + "_changes"; }

// The indexes read their texts from the history table itself (external content), by rowid. VACUUM
// keeps the rowids of a table that has indexes, so compaction leaves them in step. Short searches are
// one token each, so their index needs no positions.
constexpr const char* createIndexes =
    "CREATE VIRTUAL TABLE IF NOT EXISTS history_search USING fts5(text, raw_text, content='history',"
    " content_rowid='rowid', tokenize='trigram');\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS history_grams USING fts5(text, raw_text, content='history',"
    " content_rowid='rowid', tokenize='character_grams', detail=none);\n";

// The note of one entry for each index, unless it has one: the texts of the first note are those the
// index holds. No conflict clause, since an outer statement's would override it.
std::string note(const std::string& entry, const std::string& texts, const std::string& from = "",
                 const std::string& where = "1") {
    std::string sql;
    for (const std::string index : searchIndexNames) {
        const std::string changes = changesOf(index);
        sql += "  INSERT INTO " + changes + " (entry, text, raw_text) SELECT " + entry + ", " + texts + from +
               " WHERE " + where + " AND NOT EXISTS (SELECT 1 FROM " + changes + " WHERE entry = " + entry + ");\n";
    }
    return sql;
}

// The entry a replacing insert removes is noted before, since only connections with recursive
// triggers hear of its deletion.
std::string noteTriggers() {
    std::string sql;
    for (const std::string index : searchIndexNames)
        sql += "CREATE TABLE IF NOT EXISTS " + changesOf(index) + " (entry INTEGER PRIMARY KEY, text, raw_text);\n";
    return sql +
           "CREATE TRIGGER IF NOT EXISTS history_note_replaced BEFORE INSERT ON history BEGIN\n" +
           note("replaced.rowid", "replaced.text, replaced.raw_text", " FROM history AS replaced",
                "replaced.id = new.id") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS history_note_insert AFTER INSERT ON history BEGIN\n" +
           note("new.rowid", "NULL, NULL") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS history_note_delete AFTER DELETE ON history BEGIN\n" +
           note("old.rowid", "old.text, old.raw_text") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS history_note_update AFTER UPDATE ON history WHEN old.rowid IS NOT new.rowid"
           " OR old.text IS NOT new.text OR old.raw_text IS NOT new.raw_text BEGIN\n" +
           note("old.rowid", "old.text, old.raw_text") + note("new.rowid", "NULL, NULL") + "END;\n";
}

// The triggers of earlier files, which wrote the indexes.
constexpr const char* dropIndexTriggers = "DROP TRIGGER IF EXISTS history_search_insert;\n"
                                          "DROP TRIGGER IF EXISTS history_search_delete;\n"
                                          "DROP TRIGGER IF EXISTS history_search_update;\n";

bool run(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<int> integerOf(sqlite3* db, const std::string& sql) {
    auto statement = SQLiteStatement::prepare(db, sql.c_str());
    if (!statement || !statement->step()) return std::nullopt;
    return statement->integer(0);
}

bool tableExists(sqlite3* db, const std::string& name) {
    return integerOf(db, "SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'").value_or(0) > 0;
}

// Whether a text of the history is one that the short-search index of earlier files held otherwise than
// it now does (broken UTF-8 byte by byte, say).
bool holdsTextsReadOtherwise(sqlite3* db) {
    auto statement = SQLiteStatement::prepare(db, "SELECT text, raw_text FROM history");
    if (!statement) return true;
    while (statement->step())
        if (!readAsWritten(statement->text(0)) || !readAsWritten(statement->text(1))) return true;
    return false;
}

// Indexes the first `count` noted entries of `index` (every one when negative) and forgets their notes.
bool indexNoted(sqlite3* db, const std::string& index, int count) {
    const std::string changes = changesOf(index);
    const std::string noted = "(SELECT entry FROM " + changes + " ORDER BY entry LIMIT ?1)";
    for (const std::string& sql :
         {"INSERT INTO " + index + " (" + index + ", rowid, text, raw_text) SELECT 'delete', entry, text, raw_text FROM " +
              changes + " WHERE text IS NOT NULL AND entry IN " + noted,
          "INSERT INTO " + index + " (rowid, text, raw_text) SELECT rowid, text, raw_text FROM history WHERE rowid IN " +
              noted,
          "DELETE FROM " + changes + " WHERE entry IN " + noted}) {
        auto statement = SQLiteStatement::prepare(db, sql.c_str());
        if (!statement) return false;
        statement->bindInt(1, count);
        if (!statement->run()) return false;
    }
    return true;
}

} // namespace

void HistoryStore::openSearchIndexes() {
    if (!registerCharacterGrams(db_)) return; // without full-text search every search scans
    const auto version = integerOf(db_, "PRAGMA user_version");
    // A later layout is left as it is, and searched by scanning.
    if (!version || *version > indexLayoutVersion) return;
    if (*version < indexLayoutVersion && !upgradeSearchIndexes()) return;
    searchIndexed_ = true;
    for (const std::string index : searchIndexNames)
        if (indexBehind(index)) queueCatchUp();
}

// One transaction, so that a file is either still of its earlier layout or wholly of this one. What an
// index lacks is noted, for the catch-up to index after opening; what it holds stays.
bool HistoryStore::upgradeSearchIndexes() {
    if (!run(db_, "BEGIN IMMEDIATE;")) return false;
    std::vector<std::string> lacking; // indexes that hold none of the entries
    for (const std::string index : searchIndexNames)
        if (!tableExists(db_, index)) lacking.push_back(index);
    bool upgraded = true;
    if (tableExists(db_, "history_grams") && holdsTextsReadOtherwise(db_)) {
        upgraded = run(db_, "INSERT INTO history_grams (history_grams) VALUES ('delete-all');");
        lacking.push_back("history_grams");
    }
    upgraded = upgraded && run(db_, std::string(dropIndexTriggers) + createIndexes + noteTriggers() +
                                         "PRAGMA user_version = " + std::to_string(indexLayoutVersion) + ";");
    for (const auto& index : lacking)
        upgraded = upgraded && run(db_, "INSERT OR IGNORE INTO " + changesOf(index) + " (entry) SELECT rowid FROM history;");
    if (upgraded && run(db_, "COMMIT;")) return true;
    run(db_, "ROLLBACK;");
    return false;
}

bool HistoryStore::indexBehind(const std::string& index) {
    return integerOf(db_, "SELECT EXISTS (SELECT 1 FROM " + changesOf(index) + ")").value_or(1) != 0;
}

std::optional<std::string> HistoryStore::changeEntries(const std::function<bool()>& change) {
    if (!run(db_, "BEGIN IMMEDIATE;")) {
        lastFailureNoSpace_ = outOfSpace(db_);
        return errorMessage(db_);
    }
    // An index that is behind already is left to the catch-up, which then also takes this change.
    std::vector<std::string> current;
    if (searchIndexed_)
        for (const std::string index : searchIndexNames)
            if (!indexBehind(index)) current.push_back(index);
    bool changed = change();
    for (const auto& index : current) changed = changed && indexNoted(db_, index, -1);
    if (changed && run(db_, "COMMIT;")) {
        if (searchIndexed_ && current.size() < std::size(searchIndexNames)) queueCatchUp();
        return std::nullopt;
    }
    std::string failure = errorMessage(db_);
    lastFailureNoSpace_ = outOfSpace(db_); // before the rollback, which answers for itself
    run(db_, "ROLLBACK;");
    return failure;
}

bool HistoryStore::emptySearchIndexes() {
    if (!searchIndexed_) return true;
    for (const std::string index : searchIndexNames)
        if (!run(db_, "INSERT INTO " + index + " (" + index + ") VALUES ('delete-all'); DELETE FROM " + changesOf(index) + ";"))
            return false;
    return true;
}

void HistoryStore::queueCatchUp() {
    if (catchUpQueued_) return;
    catchUpQueued_ = true;
    Task batch = [this] { queue_.post([this] { catchUp(); }); };
    if (catchUpTurns_) catchUpTurns_->post(std::move(batch));
    else batch();
}

// A failed batch is retried when a write of the store next finds an index behind.
void HistoryStore::catchUp() {
    catchUpQueued_ = false;
    if (closing_ || !run(db_, "BEGIN IMMEDIATE;")) return;
    bool indexed = true;
    for (const std::string index : searchIndexNames) indexed = indexed && indexNoted(db_, index, catchUpBatch);
    if (!indexed || !run(db_, "COMMIT;")) {
        run(db_, "ROLLBACK;");
        return;
    }
    for (const std::string index : searchIndexNames)
        if (indexBehind(index)) queueCatchUp();
}

} // namespace tarvish
