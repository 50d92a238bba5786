// Searching the history. Two indexes over `text` and `raw_text` (HistoryIndexes.cpp) narrow a search
// to the entries holding its characters: trigrams for three characters or more, single characters and
// pairs for shorter searches. The same LIKE as without the indexes then decides, so the indexes change
// how fast a search is, never what it finds; an index that is behind the table is not used.
#include "TarvishCore/Storage/HistoryStore.h"

#include "TarvishCore/Storage/SQLiteStatement.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tarvish {

namespace {

constexpr const char* scanSearch =
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
    " FROM history WHERE text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\'"
    " ORDER BY created_at DESC, rowid LIMIT ?2";

// Entries that `index` names for the query ?3; the index's name is one of ours, never the user's. The
// candidates are sorted by their time and rowid alone and only the kept ones are read whole: sorting
// every candidate's whole row cost more than the index itself.
std::string indexedSearch(const std::string& index) {
    return "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
           " FROM history WHERE rowid IN (SELECT rowid FROM history"
           " WHERE rowid IN (SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?3)"
           " AND (text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\')"
           " ORDER BY created_at DESC, rowid LIMIT ?2)"
           " ORDER BY created_at DESC, rowid";
}

// LIKE reads its pattern only up to a NUL and refuses one longer than the connection's limit; such a
// search is found by position instead, ASCII letters folded as LIKE folds them and every other byte
// taken literally. Slower than LIKE, so only for these.
constexpr const char* literalSearch =
    "SELECT id, created_at, text, raw_text, app_name, bundle_id, duration, latency, outcome, audio_file, rating"
    " FROM history WHERE instr(lower(text), lower(?1)) > 0 OR instr(lower(raw_text), lower(?1)) > 0"
    " ORDER BY created_at DESC, rowid LIMIT ?2";

// Reading a candidate the index names costs about as much as reading the next entry of a scan, so
// the cheaper plan reads fewer entries. Below this many candidates the index wins whatever their age.
constexpr int candidateFloor = 500;

// The first column of the first row of `sql`, bound by `bind`; nothing when there is none.
std::optional<double> firstValue(sqlite3* db, const std::string& sql, const std::function<void(SQLiteStatement&)>& bind) {
    auto statement = SQLiteStatement::prepare(db, sql.c_str());
    if (!statement) return std::nullopt;
    bind(*statement);
    if (!statement->step()) return std::nullopt;
    return statement->real(0);
}

// Whether reading the candidates `index` finds for `query` and sorting them costs less than a scan
// newest first, which stops at the `limit`-th match and so reads every entry newer than it. The index
// hands out its newest candidates first (in the order they were stored, which is the order of their
// times but for imported entries: close enough for a plan), so the `limit`-th of them tells how far
// the scan would read. Were the matches spread evenly, there would be about limit × entries / newer of
// them, more than the `newer` entries the scan reads when newer² < limit × entries. Below the floor
// the candidates are few enough for the index whatever their age.
bool indexBeatsScan(sqlite3* db, const std::string& index, const std::string& query, int limit) {
    const std::string candidates = "SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?1";
    auto last = SQLiteStatement::prepare(db, (candidates + " ORDER BY rowid DESC LIMIT 1 OFFSET ?2").c_str());
    if (!last) return false;
    last->bindText(1, query);
    last->bindInt(2, limit - 1);
    if (!last->step()) return true; // fewer candidates than the limit
    const double reach = last->real(0);
    const auto entries = firstValue(db, "SELECT max(rowid) FROM history", [](SQLiteStatement&) {});
    if (!entries) return false;
    const double even = std::sqrt(static_cast<double>(limit) * *entries);
    const auto newer = firstValue(db,
                                  "SELECT count(*) FROM (SELECT 1 FROM history WHERE created_at >="
                                  " (SELECT created_at FROM history WHERE rowid = ?1) LIMIT ?2)",
                                  [&](SQLiteStatement& statement) {
                                      statement.bindReal(1, reach);
                                      statement.bindInt(2, static_cast<int>(even) + 1);
                                  });
    if (!newer) return false;
    if (*newer > even) return true;
    const int floor = std::max(candidateFloor, limit);
    if (*newer < floor) return false;
    const auto few = firstValue(db, "SELECT count(*) FROM (" + candidates + " LIMIT ?2)", [&](SQLiteStatement& statement) {
        statement.bindText(1, query);
        statement.bindInt(2, floor);
    });
    return few && *few < floor;
}

// A LIKE pattern that finds `search` literally, with "\" as the escape character.
std::string containsPattern(const std::string& search) {
    std::string pattern = "%";
    for (char c : search) {
        if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern + "%";
}

// The index query for `search` as one phrase: its trigrams in a row, or its one token of characters.
// The trigram index folds case more widely than LIKE, so it finds a superset of what LIKE keeps.
std::string phrase(const std::string& search) {
    std::string quoted = "\"";
    for (char c : search) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// The index that serves `search`: trigrams from three characters on, single characters and pairs
// below. A search of broken UTF-8 scans, since LIKE may count its characters otherwise.
std::optional<std::string> searchIndex(const std::string& search) {
    if (!UnicodeText::isValidUTF8(search)) return std::nullopt;
    return UnicodeText::scalars(search).size() >= 3 ? "history_search" : "history_grams";
}

} // namespace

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
    const auto index = searchIndexed_ ? searchIndex(search) : std::nullopt;
    const bool indexed = index && !indexBehind(*index) && indexBeatsScan(db_, *index, query, limit);
    auto statement = SQLiteStatement::prepare(db_, indexed ? indexedSearch(*index).c_str() : scanSearch);
    if (!statement) return statement;
    statement->bindText(1, pattern);
    statement->bindInt(2, limit);
    if (indexed) statement->bindText(3, query);
    return statement;
}

} // namespace tarvish
