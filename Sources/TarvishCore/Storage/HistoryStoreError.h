#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <string>

namespace tarvish {

// A failure of the history database. It has no description of its own: the text is the database
// path (`open`) or SQLite's message (`sql`, "?" when SQLite gave none).
class HistoryStoreError : public UserFacingError {
public:
    enum class Kind { open, sql };

    static HistoryStoreError open(const std::string& path) { return {Kind::open, path}; }
    static HistoryStoreError sql(const std::string& message) { return {Kind::sql, message}; }

    Kind kind() const { return kind_; }
    std::string detail() const { return what(); }

private:
    HistoryStoreError(Kind kind, const std::string& detail) : UserFacingError(detail), kind_(kind) {}
    Kind kind_;
};

} // namespace tarvish
