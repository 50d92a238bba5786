/*
 * Collects past texts from another application's SQLite database, found below the user's home
 * folder. The path becomes a read-only SQLite URI, then two tables with the same columns are
 * queried in turn. Nothing is reported as an error: a database that does not open gives an empty
 * list, and a query that cannot be prepared is passed over.
 */
#include "TarvishCore/Storage/DictionaryImport.h"

#include "TarvishCore/Storage/SQLiteStatement.h"

#include <sqlite3.h>

#include <memory>

namespace tarvish::DictionaryImport {

namespace {

// The database path as a file: URI path; the characters that would end or escape it are encoded.
std::string uriPath(const std::string& path) {
    // For example '?' is 0x3F and becomes "%3F", and '%' is 0x25 and becomes "%25". Slashes stay,
    // since they separate the folders.
    std::string result;
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char digits[] = "0123456789ABCDEF";
            result += '%';
            result += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
            result += digits[static_cast<unsigned char>(c) & 0xF];
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

std::filesystem::path typelessDatabase(const StandardFolders& folders) {
    return folders.home / "Library/Application Support/Typeless/typeless.db";
}

bool typelessInstalled(const StandardFolders& folders) {
    std::error_code error;
    return std::filesystem::exists(typelessDatabase(folders), error);
}

std::vector<std::string> typelessTexts(int limit, const StandardFolders& folders) {
    std::vector<std::string> texts;
    // With immutable=1 SQLite takes no locks and does not look for changes made while it reads.
    const std::string uri = "file:" + uriPath(typelessDatabase(folders).string()) + "?mode=ro&immutable=1";
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(uri.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // SQLite can hand out a handle even when opening fails, so it is owned before the status is
    // checked.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(opened, sqlite3_close);
    if (status != SQLITE_OK) return texts;
    for (const char* sql : {"SELECT refined_text FROM history_v2 WHERE refined_text IS NOT NULL AND refined_text != '' "
                            "ORDER BY created_at DESC LIMIT ?1",
                            "SELECT refined_text FROM history WHERE refined_text IS NOT NULL AND refined_text != '' "
                            "ORDER BY created_at DESC LIMIT ?1"}) {
        std::optional<SQLiteStatement> statement = SQLiteStatement::prepare(db.get(), sql);
        if (!statement) continue; // the table is missing in this version of the application
        // The limit holds for each table, so up to twice as many texts can come back, those of
        // history_v2 first.
        statement->bindInt(1, limit);
        while (statement->step())
            if (std::optional<std::string> text = statement->optionalText(0)) texts.push_back(std::move(*text));
    }
    return texts;
}

} // namespace tarvish::DictionaryImport
