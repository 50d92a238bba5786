#pragma once

#include <chrono>
#include <string>

namespace tarvish::InternetDate {

// ISO 8601 internet date and time in UTC: "2026-03-01T08:05:09Z", or with milliseconds
// "2026-03-01T08:05:09.042Z". Fractions below the last digit shown are cut off, not rounded.
std::string format(std::chrono::system_clock::time_point time, bool withMilliseconds = false);

} // namespace tarvish::InternetDate
