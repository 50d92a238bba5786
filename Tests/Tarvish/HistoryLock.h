#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace tarvish::testing {

// Another program's exclusive lock on a history database, as a backup tool would take it: the store's
// writes wait for it, and fail once its busy time-out has passed. Held until released.
class HistoryLock {
public:
    explicit HistoryLock(const std::filesystem::path& database) {
        // The store may still hold the file for a moment while it brings its layout up to date after opening.
        if (sqlite3_open(database.c_str(), &db_) != SQLITE_OK || sqlite3_busy_timeout(db_, 5000) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot lock " + database.string());
        }
    }
    ~HistoryLock() { release(); }
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace tarvish::testing
