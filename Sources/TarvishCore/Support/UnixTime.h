#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarvish::UnixTime {

// The span of the dates kept: about 146 years either side of 1970 (1824 to 2116), well inside what
// the clock holds, so that adding or subtracting such a span to a kept date cannot overflow it.
inline constexpr double maxSeconds = 4'611'686'018.0;

// Seconds since 1970-01-01 00:00 UTC, with fraction, as files and databases store dates.
inline double seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// A stored date; one beyond the span (from a damaged or crafted file) is clamped to its end, and
// one that is no number reads as 1970.
inline std::chrono::system_clock::time_point date(double seconds) {
    if (std::isnan(seconds)) return {};
    const double kept = std::clamp(seconds, -maxSeconds, maxSeconds);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(kept)));
}

} // namespace tarvish::UnixTime
