#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace tarvish::testing {

// History files as earlier builds left them, in SQL, for the tests and benchmarks of opening them.

// The table before entries had ratings.
inline constexpr const char* tableWithoutRatings =
    "CREATE TABLE history (id TEXT PRIMARY KEY, created_at REAL NOT NULL, text TEXT NOT NULL, raw_text TEXT NOT NULL,"
    " app_name TEXT, bundle_id TEXT, duration REAL NOT NULL, latency REAL NOT NULL, outcome TEXT NOT NULL,"
    " audio_file TEXT);";

// The index of long searches, and the trigger that wrote it before short searches had an index.
inline constexpr const char* trigramIndex =
    "CREATE VIRTUAL TABLE history_search USING fts5(text, raw_text, content='history', content_rowid='rowid',"
    " tokenize='trigram');";
inline constexpr const char* trigramIndexTrigger =
    "CREATE TRIGGER history_search_insert AFTER INSERT ON history BEGIN"
    "  INSERT INTO history_search(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);"
    "END;";

// The index of short searches, and the triggers of the build before, which wrote both indexes and so
// needed our tokenizer on every connection.
inline constexpr const char* shortSearchIndex =
    "CREATE VIRTUAL TABLE history_grams USING fts5(text, raw_text, content='history', content_rowid='rowid',"
    " tokenize='character_grams', detail=none);";
inline constexpr const char* triggersWritingBothIndexes =
    "CREATE TRIGGER history_search_insert AFTER INSERT ON history BEGIN"
    "  INSERT INTO history_search(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);"
    "  INSERT INTO history_grams(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);"
    "END;"
    "CREATE TRIGGER history_search_delete AFTER DELETE ON history BEGIN"
    "  INSERT INTO history_search(history_search, rowid, text, raw_text) VALUES ('delete', old.rowid, old.text, old.raw_text);"
    "  INSERT INTO history_grams(history_grams, rowid, text, raw_text) VALUES ('delete', old.rowid, old.text, old.raw_text);"
    "END;"
    "CREATE TRIGGER history_search_update AFTER UPDATE OF text, raw_text ON history BEGIN"
    "  INSERT INTO history_search(history_search, rowid, text, raw_text) VALUES ('delete', old.rowid, old.text, old.raw_text);"
    "  INSERT INTO history_grams(history_grams, rowid, text, raw_text) VALUES ('delete', old.rowid, old.text, old.raw_text);"
    "  INSERT INTO history_search(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);"
    "  INSERT INTO history_grams(rowid, text, raw_text) VALUES (new.rowid, new.text, new.raw_text);"
    "END;";

// Takes a file of today's layout back to the build before's, indexes kept.
inline constexpr const char* backToTriggersWritingBothIndexes =
    "DROP TRIGGER history_note_replaced; DROP TRIGGER history_note_insert; DROP TRIGGER history_note_delete;"
    " DROP TRIGGER history_note_update; DROP TABLE history_search_changes; DROP TABLE history_grams_changes;"
    " PRAGMA user_version = 0;";

// Whether the store has indexed every change it noted, so that its searches go through the indexes;
// read on a connection of its own.
inline bool indexesCaughtUp(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    bool caughtUp = false;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM history_search_changes) +"
                           " (SELECT count(*) FROM history_grams_changes)",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        caughtUp = sqlite3_column_int64(statement, 0) == 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return caughtUp;
}

} // namespace tarvish::testing
