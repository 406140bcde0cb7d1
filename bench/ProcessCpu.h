#pragma once
#include <time.h>

namespace torvik::bench {

// CPU time of the whole process so far (every thread, user and system), in seconds.
inline double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace torvik::bench
