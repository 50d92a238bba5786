/*
 * Converts between clock times and the fixed 20-character UTC form. Writing floors the time to a
 * second and prints its calendar fields. Reading checks length and separators, takes the digits
 * between them, builds a time and accepts it only if writing it gives the same text again, so a
 * parsed time survives the round trip unchanged.
 */
#include "TarvishCore/Support/ISO8601.h"

#include "TarvishCore/Support/UnixTime.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <ctime>

namespace tarvish::ISO8601 {

namespace {

using std::chrono::system_clock;

// The caller must make sure that `at + count` lies within the text; parse checks the length first.
// Signs and spaces are refused, and with at most four digits the int cannot overflow.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (!std::isdigit(static_cast<unsigned char>(text[index]))) return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

} // namespace

system_clock::time_point wholeSeconds(system_clock::time_point time) {
    // floor goes towards the past before 1970 too: -0.5 s becomes -1 s, where a cast would give 0.
    return std::chrono::floor<std::chrono::seconds>(time);
}

std::string format(system_clock::time_point time) {
    const std::time_t seconds = system_clock::to_time_t(wholeSeconds(time));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<system_clock::time_point> parse(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so 2026-03 is stored as 126 and 2.
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    const std::time_t seconds = ::timegm(&parts);
    // Years the clock cannot hold would overflow it.
    if (std::abs(static_cast<double>(seconds)) > UnixTime::maxSeconds) return std::nullopt;
    const auto time = system_clock::from_time_t(seconds);
    // timegm normalises 31 February into March: only a date that writes back the same is one.
    if (format(time) != text) return std::nullopt;
    return time;
}

} // namespace tarvish::ISO8601
