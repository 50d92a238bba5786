// Searching the history. A trigram index over `text` and `raw_text`, kept in step with the table by
// triggers, narrows a search of three or more characters to the entries holding its trigrams; the same
// LIKE as without the index then decides, so the index changes how fast a search is, never what it finds.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/SQLiteStatement.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <sqlite3.h>

#include <algorithm>

namespace tarvish {

namespace {

// The index reads its texts from the history table itself (external content), by rowid. VACUUM keeps
// the rowids of a table that has indexes, so compaction leaves the two in step.
constexpr const char* createSearchIndex =
    "CREATE VIRTUAL TABLE history_search USING fts5(text, raw_text, content='history', content_rowid='rowid',"
    " tokenize='trigram');\n"
    "CREATE TRIGGER history_search_insert AFTER INSERT ON history BEGIN\n"
    "  INSERT INTO history_search(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);\n"
    "END;\n"
    "CREATE TRIGGER history_search_delete AFTER DELETE ON history BEGIN\n"
    "  INSERT INTO history_search(history_search, rowid, text, raw_text)"
    " VALUES ('delete', old.rowid, old.text, old.raw_text);\n"
    "END;\n"
    "CREATE TRIGGER history_search_update AFTER UPDATE OF text, raw_text ON history BEGIN\n"
    "  INSERT INTO history_search(history_search, rowid, text, raw_text)"
    " VALUES ('delete', old.rowid, old.text, old.raw_text);\n"
    "  INSERT INTO history_search(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);\n"
    "END;\n"
    "INSERT INTO history_search(history_search) VALUES ('rebuild');";

constexpr const char* scanSearch =
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
    " FROM history WHERE text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\'"
    " ORDER BY created_at DESC, rowid LIMIT ?2";

constexpr const char* indexedSearch =
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
    " FROM history WHERE rowid IN (SELECT rowid FROM history_search WHERE history_search MATCH ?3)"
    " AND (text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\')"
    " ORDER BY created_at DESC, rowid LIMIT ?2";

// LIKE reads its pattern only up to a NUL and refuses one longer than the connection's limit; such a
// search is found by position instead, ASCII letters folded as LIKE folds them and every other byte
// taken literally. Slower than LIKE, so only for these.
constexpr const char* literalSearch =
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
    " FROM history WHERE instr(lower(text), lower(?1)) > 0 OR instr(lower(raw_text), lower(?1)) > 0"
    " ORDER BY created_at DESC, rowid LIMIT ?2";

// Candidates of the index, counted up to a cap. Past it, matches are common enough that reading the
// newest entries until the limit is reached usually costs less than sorting every candidate; a listing
// that wants every match reads every row either way, so its cap is its limit.
constexpr const char* countCandidates =
    "SELECT count(*) FROM (SELECT 1 FROM history_search WHERE history_search MATCH ?1 LIMIT ?2)";
constexpr int candidateFloor = 500;

// A LIKE pattern that finds `search` literally, with "\" as the escape character.
std::string containsPattern(const std::string& search) {
    std::string pattern = "%";
    for (char c : search) {
        if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern + "%";
}

// The index query for `search` as one phrase: its trigrams in a row. The index folds case more widely
// than LIKE, so it finds a superset of what LIKE keeps.
std::string phrase(const std::string& search) {
    std::string quoted = "\"";
    for (char c : search) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// Trigrams exist only for three characters or more; broken UTF-8 would be read differently by the
// index and by LIKE.
bool indexable(const std::string& search) {
    return UnicodeText::isValidUTF8(search) && UnicodeText::scalars(search).size() >= 3;
}

} // namespace

void HistoryStore::prepareSearchIndex() {
    auto existing = SQLiteStatement::prepare(db_, "SELECT 1 FROM sqlite_master WHERE name = 'history_search'");
    if (!existing) return;
    searchIndexed_ = existing->step();
    if (searchIndexed_) return;
    // A history from before the index gets it here, filled from its rows in the same transaction.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    if (sqlite3_exec(db_, createSearchIndex, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK) {
        searchIndexed_ = true;
        return;
    }
    // Without the index every search scans, as before.
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool HistoryStore::fewCandidates(const std::string& query, int limit) {
    const int cap = std::max(candidateFloor, limit);
    auto count = SQLiteStatement::prepare(db_, countCandidates);
    if (!count) return false;
    count->bindText(1, query);
    count->bindInt(2, cap);
    return count->step() && count->integer(0) < cap;
}

std::optional<SQLiteStatement> HistoryStore::searchStatement(const std::string& search, int limit) {
    const std::string pattern = containsPattern(search);
    const auto likeLimit = static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
    if (search.find('\0') != std::string::npos || pattern.size() > likeLimit) {
        auto statement = SQLiteStatement::prepare(db_, literalSearch);
        if (!statement) return statement;
        statement->bindText(1, search);
        statement->bindInt(2, limit);
        return statement;
    }
    const std::string query = phrase(search);
    const bool indexed = searchIndexed_ && indexable(search) && fewCandidates(query, limit);
    auto statement = SQLiteStatement::prepare(db_, indexed ? indexedSearch : scanSearch);
    if (!statement) return statement;
    statement->bindText(1, pattern);
    statement->bindInt(2, limit);
    if (indexed) statement->bindText(3, query);
    return statement;
}

} // namespace tarvish
