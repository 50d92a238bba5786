#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates of the small JSON state files: ISO 8601 internet date-times in UTC with whole seconds,
// for example "2026-03-01T08:05:09Z".
namespace tarvish::ISO8601 {

// The time rounded down to a whole second.
std::string format(std::chrono::system_clock::time_point time);

// Only the exact form above; a fraction of a second, an offset, an impossible date or one outside the
// span of kept dates (UnixTime::maxSeconds) gives nothing.
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

// The time rounded down to a whole second since 1970.
std::chrono::system_clock::time_point wholeSeconds(std::chrono::system_clock::time_point time);

} // namespace tarvish::ISO8601
