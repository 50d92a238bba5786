/*
 * Remembers how long the log file is when the object is made and later reads only what lies beyond
 * that offset, flushing the log before each read.
 */
#pragma once

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tarvish::testing {

// The messages the process logs from the moment this is made, without their time stamps.
class LogTail {
public:
    LogTail() : start_(content().size()) {}

    std::vector<std::string> messages() const {
        // The offset holds only while the same file keeps growing; substr throws if the content
        // has become shorter than `start_`.
        std::istringstream lines(content().substr(start_));
        std::vector<std::string> found;
        // The stamp contains no space, so the message starts after the first one. A line without a
        // space is kept whole, because npos + 1 is 0.
        for (std::string line; std::getline(lines, line);) found.push_back(line.substr(line.find(' ') + 1));
        return found;
    }

    bool contains(const std::string& message) const {
        const auto found = messages();
        return std::find(found.begin(), found.end(), message) != found.end();
    }

private:
    static std::string content() {
        Log::flushForTesting();
        return Files::read(Log::url()).value_or("");
    }
    std::size_t start_;
};

} // namespace tarvish::testing
