#include "trace/Trace.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>

#include "platform/FileAppend.h"
#include "platform/ProgramDirectory.h"

namespace torvik {
namespace {

std::string Stamp(const LocalDateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

}  // namespace

CTraceLog::CTraceLog(Sources sources) : sources_(std::move(sources)) {}

std::string CTraceLog::ElapsedColumn() {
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

void CTraceLog::Write(std::string_view text) {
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
    // A line that cannot be written is dropped: tracing never stops the tool.
    AppendToFile(path, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

CTraceLog& ProcessTrace() {
    static CTraceLog trace(CTraceLog::Sources{&SystemHighResCounter(), CurrentLocalTime, ProgramDirectory});
    return trace;
}

void WriteTrace(std::string_view text) { ProcessTrace().Write(text); }

}  // namespace torvik
