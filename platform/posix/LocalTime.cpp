/*
 * Reads the wall clock in the local time zone, either as calendar fields down to milliseconds or
 * as text laid out by a strftime format.
 */
#include "platform/LocalTime.h"

#include <chrono>
#include <ctime>

namespace torvik {

LocalDateTime CurrentLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds past the whole second, for example 123 for an epoch count ending in ...123
    // ms, since time_t carries whole seconds only.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // std::tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1,           tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec,         static_cast<int>(millis)};
}

std::string FormatCurrentLocalTime(const char* format) {
    const std::time_t seconds = std::time(nullptr);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[128];
    // strftime gives 0 when the text and its terminator do not fit in 128 bytes, so an overlong
    // result comes back as an empty string.
    const std::size_t length = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, length);
}

}  // namespace torvik
