#pragma once

#include <chrono>

namespace tarvish::UnixTime {

// Seconds since 1970-01-01 00:00 UTC, with fraction, as files and databases store dates.
inline double seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

inline std::chrono::system_clock::time_point date(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace tarvish::UnixTime
