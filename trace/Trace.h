#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/HighResCounter.h"
#include "platform/LocalTime.h"

namespace torvik {

// The stamped text trace "log.bin". Each line is appended and the file closed
// again at once, so every line survives a crash right after it.
class CTraceLog {
public:
    struct Sources {
        IHighResCounter* counter = nullptr;        // elapsed column
        std::function<LocalDateTime()> localTime;  // stamp
        std::function<std::string()> directory;    // with trailing '/'
    };

    explicit CTraceLog(Sources sources);

    // Appends one line; never fails from the caller's point of view.
    void Write(std::string_view text);

private:
    std::string ElapsedColumn();

    std::mutex mutex_;  // one line at a time, clock read and updated as one step
    Sources sources_;
    std::uint64_t frequency_ = 0;
    std::uint64_t previous_ = 0;  // 0: no line written yet
};

// The process-wide trace: system counter, local time, the program's directory.
CTraceLog& ProcessTrace();

// Appends one line to the process trace.
void WriteTrace(std::string_view text);

}  // namespace torvik
