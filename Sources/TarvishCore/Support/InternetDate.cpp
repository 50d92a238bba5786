/*
 * Writes a clock time as UTC date text by splitting it into a whole second, which gives the
 * calendar fields, and the milliseconds left over.
 */
#include "TarvishCore/Support/InternetDate.h"

#include <fmt/format.h>

#include <ctime>

namespace tarvish::InternetDate {

std::string format(std::chrono::system_clock::time_point time, bool withMilliseconds) {
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time);
    // Both floors go down, so the remainder stays within 0 to 999 before 1970 too: -0.25 s gives
    // second -1 and 750 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(milliseconds);
    const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (withMilliseconds) text += fmt::format(".{:03}", (milliseconds - seconds).count());
    return text + "Z";
}

} // namespace tarvish::InternetDate
