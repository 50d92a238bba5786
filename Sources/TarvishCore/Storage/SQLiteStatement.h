#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvish {

// One prepared SQLite statement, finalized when it goes out of scope. Values only ever reach SQL as
// bound parameters (counted from 1); columns count from 0.
class SQLiteStatement {
public:
    // Nothing when SQLite cannot prepare the text.
    static std::optional<SQLiteStatement> prepare(sqlite3* db, const char* sql);

    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    ~SQLiteStatement();

    // SQLite copies bound texts, so the arguments need not outlive the call.
    void bindText(int index, std::string_view text);
    void bindOptionalText(int index, const std::optional<std::string>& text); // NULL when absent
    void bindReal(int index, double value);
    void bindInt(int index, int value);

    // Runs to the next row; false when the statement is done or failed.
    bool step();
    // Done without an error.
    bool run();
    // Ready to run again with new parameters.
    void rewind();

    std::string text(int column) const; // NULL reads as the empty text
    std::optional<std::string> optionalText(int column) const;
    double real(int column) const;
    int integer(int column) const;

private:
    explicit SQLiteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    sqlite3_stmt* statement_;
};

} // namespace tarvish
