/*
 * Wraps a prepared statement from its creation through binding and stepping to its release.
 * Callers bind parameters, then use step for rows or run for a statement without rows, and call
 * rewind before using it again. The object owns the handle alone.
 */
#include "TarvishCore/Storage/SQLiteStatement.h"

#include <sqlite3.h>

namespace tarvish {

std::optional<SQLiteStatement> SQLiteStatement::prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // SQLite reports success but gives no statement for text that is empty or only a comment,
    // hence the second check.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    return SQLiteStatement(statement);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept : statement_(other.statement_) {
    // Leaves the moved-from object with null, which finalize ignores, so the handle is released
    // once.
    other.statement_ = nullptr;
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(statement_); }

void SQLiteStatement::bindText(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bindOptionalText(int index, const std::optional<std::string>& text) {
    if (text)
        bindText(index, *text);
    else
        sqlite3_bind_null(statement_, index);
}

void SQLiteStatement::bindReal(int index, double value) { sqlite3_bind_double(statement_, index, value); }

void SQLiteStatement::bindInt(int index, int value) { sqlite3_bind_int(statement_, index, value); }

bool SQLiteStatement::step() { return sqlite3_step(statement_) == SQLITE_ROW; }

// A statement that yields a row gives false here.
bool SQLiteStatement::run() { return sqlite3_step(statement_) == SQLITE_DONE; }

// Resetting keeps the bound values: a parameter that is not bound again retains its former one.
void SQLiteStatement::rewind() { sqlite3_reset(statement_); }

std::string SQLiteStatement::text(int column) const { return optionalText(column).value_or(std::string()); }

std::optional<std::string> SQLiteStatement::optionalText(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    if (!bytes) return std::nullopt;
    // The length keeps a NUL inside the value, so that path checks see the whole text.
    const auto length = static_cast<size_t>(sqlite3_column_bytes(statement_, column));
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

double SQLiteStatement::real(int column) const { return sqlite3_column_double(statement_, column); }

int SQLiteStatement::integer(int column) const { return sqlite3_column_int(statement_, column); }

} // namespace tarvish
