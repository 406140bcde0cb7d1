#pragma once
#include <string>

namespace torvik {

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The wall-clock time in the machine's time zone, to the millisecond; for
// stamps only, never for measuring time.
LocalDateTime CurrentLocalTime();

// The current local time formatted with a strftime format (the C library's
// conversions), cut at 127 bytes.
std::string FormatCurrentLocalTime(const char* format);

}  // namespace torvik
