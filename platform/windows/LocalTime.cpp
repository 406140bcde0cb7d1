/*
 * Reads the local wall-clock time from the system and formats it with strftime.
 */
#include "platform/LocalTime.h"

#include <windows.h>

#include <ctime>

namespace torvik {

LocalDateTime CurrentLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalDateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::string FormatCurrentLocalTime(const char* format) {
    const LocalDateTime now = CurrentLocalTime();
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    // Set to -1, so whether daylight saving applies is left unknown; the milliseconds are dropped.
    tm.tm_isdst = -1;
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, format, &tm);
    // Output longer than 127 characters makes strftime return 0, which gives an empty string.
    return std::string(text, length);
}

}  // namespace torvik
