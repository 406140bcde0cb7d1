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

LocalDateTime CurrentLocalTime();

// The current local time formatted with a strftime format.
std::string FormatCurrentLocalTime(const char* format);

}  // namespace torvik
