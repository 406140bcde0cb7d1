/*
 * Formats a system-clock time as RFC 3339 UTC text. It floors the time to milliseconds, then
 * splits it into a calendar day and the time of day within that day.
 */
#include "app/cli/UtcTime.h"

#include <cstdio>

namespace torvik::cli {

std::string Rfc3339Utc(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(at.time_since_epoch());
    // This uses floor rather than a plain cast, so times before 1970 still land on their own day
    // and keep a non-negative time of day.
    const sys_days day = floor<days>(sys_time<milliseconds>(ms));
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> time(ms - day.time_since_epoch());
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace torvik::cli
