#pragma once

#include <fmt/format.h>

#include <string>

namespace tarvish::testing {

// The message that the log-writer helper logs as line `index` of writer `tag`: long lines of varying
// length, so that a line cut or mixed with another one does not go unnoticed.
inline std::string logWriterMessage(const std::string& tag, int index) {
    const size_t length = 1 + static_cast<size_t>(index) * 7919 % 3000;
    return fmt::format("{} {:04} {}", tag, index, std::string(length, static_cast<char>('a' + index % 26)));
}

} // namespace tarvish::testing
