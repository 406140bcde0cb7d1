#include "trace/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/ProgramDirectory.h"

namespace torvik {
namespace {

std::string Stamp(const LocalDateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

void AppendToFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // dropped silently
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

TraceLog::TraceLog(Sources sources) : sources_(std::move(sources)) {}

std::string TraceLog::ElapsedColumn() {
    if (previous_ == 0) {
        frequency_ = sources_.counter->Frequency();
        previous_ = sources_.counter->Now();
        return "    -   ";
    }
    const std::uint64_t current = sources_.counter->Now();
    const double seconds = static_cast<double>(current - previous_) / static_cast<double>(frequency_);
    previous_ = current;
    if (seconds > 10.0) return "   --   ";
    // "%f" layout, but always with a decimal point: the program runs under
    // the user's locale, which may use a comma.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

void TraceLog::Write(std::string_view text) {
    std::lock_guard lock(mutex_);
    const std::string elapsed = ElapsedColumn();  // before any file access
    const std::string path = sources_.directory() + "log.bin";

    std::string line;
    line.reserve(text.size() + 48);
    line += '[';
    line += Stamp(sources_.localTime());
    line += '|';
    line += elapsed;
    line += ']';
    for (char c : text) {
        if (c == '\n') line += '\r';
        line += c;
    }
    line += "\r\n";
    AppendToFile(path, line);
}

TraceLog& ProcessTrace() {
    static TraceLog trace(TraceLog::Sources{&SystemHighResCounter(), CurrentLocalTime, ProgramDirectory});
    return trace;
}

void WriteTrace(std::string_view text) { ProcessTrace().Write(text); }

}  // namespace torvik
