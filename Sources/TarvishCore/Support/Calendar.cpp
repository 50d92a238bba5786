/*
 * Uses ICU for everything that depends on the time zone. A Calendar stores only the zone's
 * identifier; each call builds its ICU objects from that and passes instants as milliseconds since
 * the epoch.
 */
#include "TarvishCore/Support/Calendar.h"

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarvish {

Calendar Calendar::current() {
    // Asks the host afresh, where ICU's default zone would be a cached one. The result is a
    // snapshot: a later change of the system's zone does not reach an existing Calendar.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString identifier;
    zone->getID(identifier);
    std::string text;
    identifier.toUTF8String(text);
    return Calendar(text);
}

Calendar::Calendar(std::string timeZone) : timeZone_(std::move(timeZone)) {}

// In Asia/Shanghai, 17:30 UTC on December 15 is 01:30 on the 16th, so the result is 16:00 UTC on
// the 15th. When ICU reports an error, `date` comes back unchanged.
std::chrono::system_clock::time_point Calendar::startOfDay(std::chrono::system_clock::time_point date) const {
    const icu::UnicodeString zone = icu::UnicodeString::fromUTF8(timeZone_);
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(zone.getBuffer(), zone.length(), "en_US_POSIX", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) return date;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    ucal_setMillis(calendar, static_cast<UDate>(milliseconds.count()), &status);
    // The 24-hour field is needed here: clearing the 12-hour one would keep the PM half and give
    // noon.
    for (UCalendarDateFields field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND})
        ucal_set(calendar, field, 0);
    const UDate start = ucal_getMillis(calendar, &status);
    ucal_close(calendar);
    // Tested only after ucal_close, so that the calendar is released on failure too.
    if (U_FAILURE(status)) return date;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double, std::milli>(start)));
}

std::string Calendar::abbreviatedDate(std::chrono::system_clock::time_point date) const {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium));
    if (!format) return {};
    // The format takes ownership of the zone, so it is not deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone_)));
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format->format(static_cast<UDate>(milliseconds), formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

} // namespace tarvish
