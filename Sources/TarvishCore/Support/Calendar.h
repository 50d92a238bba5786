#pragma once

#include <chrono>
#include <string>

namespace tarvish {

// The Gregorian calendar in one time zone, for counting calendar days.
class Calendar {
public:
    // The user's calendar: the time zone the system is set to.
    static Calendar current();
    // A zone by its identifier ("Asia/Shanghai", "UTC"); an unknown identifier gives UTC.
    explicit Calendar(std::string timeZone);

    // Midnight at the start of the day that holds `date`, in this calendar's time zone.
    std::chrono::system_clock::time_point startOfDay(std::chrono::system_clock::time_point date) const;

    // The date of `date` in the platform's abbreviated style for the user's locale, without the time
    // ("Dec 16, 2026", "2026年12月16日").
    std::string abbreviatedDate(std::chrono::system_clock::time_point date) const;
    const std::string& timeZone() const { return timeZone_; }

private:
    std::string timeZone_;
};

} // namespace tarvish
