/*
 * Turns the JSON events into what the user sees. PlainLine renders one event as text, or as an
 * empty string for nothing to show. CLinesOutput writes each event as a JSON line or a plain line,
 * and sends data kinds to the data stream and the rest to diagnostics by detail level.
 * CTerminalOutput keeps one live line per device and redraws them in place with terminal escapes,
 * printing other lines above them. Both hold their mutex for each event, and both report write
 * failures through COutputStreams, which keeps the first error per stream.
 */
#include "app/cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/TextColumns.h"
#include "workflows/ElapsedTime.h"

namespace torvik::cli {
namespace {

// A missing or null field gives "". A non-string is dumped as JSON, so a failure number 7 gives
// "7".
std::string Text(const nlohmann::json& event, const char* key) {
    const auto it = event.find(key);
    if (it == event.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// "[SERIAL] " for an event that names a device, and nothing for device-less events such as the
// catalogue's status.
std::string Prefix(const nlohmann::json& event) {
    const std::string device = Text(event, "device");
    return device.empty() ? std::string() : "[" + device + "] ";
}

// The server's information text keeps its own line ends; a plain line shows one line each.
// The events that carry the command's data, which go to standard output.
bool IsData(const std::string& kind) {
    return kind == "device" || kind == "info" || kind == "versions" || kind == "log" || kind == "result" ||
           kind == "summary";
}

// Drops carriage returns, indents every line by two spaces and trims trailing spaces and line
// ends. "a\r\nb\n" gives "  a\n  b".
std::string Indented(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        out += c;
        if (c == '\n') out += "  ";
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return "  " + out;
}

}  // namespace

std::string PlainLine(const nlohmann::json& event) {
    const std::string kind = Text(event, "event");
    const std::string prefix = Prefix(event);
    if (kind == "device") {
        std::string line = Text(event, "port") + "  " + Text(event, "device");
        // A serial that is present but null, from a failed read, adds an empty column after the
        // two spaces.
        if (event.contains("serial")) line += "  " + Text(event, "serial");
        return line;
    }
    if (kind == "status") {
        const std::string status = Text(event, "status");
        if (status.empty()) return {};  // a cleared status line
        // A percent of 0 is left out, so the line shows the stage and then the status.
        const int percent = event.value("percent", 0);
        return prefix + Text(event, "stage") + (percent > 0 ? " " + std::to_string(percent) + "%" : "") + " " + status;
    }
    if (kind == "failure") return prefix + "failure " + Text(event, "failure") + ": " + Text(event, "status");
    if (kind == "info") {
        return prefix + "serial " + Text(event, "serial") + ", firmware " + Text(event, "firmware") + ", hardware " +
               Text(event, "hardware");
    }
    if (kind == "versions") {
        std::string lines = "latest:\n" + Indented(Text(event, "info")) + "\nversions:";
        for (const auto& version : event.value("versions", nlohmann::json::array()))
            lines += "\n  " + version.get<std::string>();
        return lines;
    }
    if (kind == "log") return prefix + "log saved to " + Text(event, "file");
    if (kind == "result") {
        const std::string outcome = Text(event, "outcome");
        // ok true gives "ok". Otherwise the outcome text is shown only when it is "interrupted",
        // and anything else reads "failed".
        std::string line = prefix + (event.value("ok", false) ? "ok" : outcome == "interrupted" ? outcome : "failed");
        if (event.contains("failure") && !event["failure"].is_null()) line += " (" + Text(event, "failure") + ")";
        // The sentence for people where there is one, else the window's text, else the reason.
        std::string said = Text(event, "message");
        if (said.empty()) said = Text(event, "status");
        if (said.empty()) said = Text(event, "reason");
        if (!said.empty()) line += ": " + said;
        return line;
    }
    if (kind == "summary") {
        // One interface's result says it all already.
        if (event.value("ok", 0) + event.value("failed", 0) + event.value("interrupted", 0) < 2) return {};
        return Text(event, "command") + ": " + Text(event, "ok") + " ok, " + Text(event, "failed") + " failed, " +
               Text(event, "interrupted") + " interrupted";
    }
    if (kind == "error") return "error: " + Text(event, "message");
    if (kind == "notice") return Text(event, "message");
    if (kind == "progress") return prefix + Text(event, "stage") + " " + Text(event, "percent") + "%";
    return {};
}

void COutputStreams::Write(std::ostream& stream, const std::string& text, const char* name, std::string& lost) {
    // Once a stream has failed, later writes to it are dropped, so the first error stays the one
    // reported.
    if (!lost.empty()) return;
    // Cleared first so that a failure that sets no errno is not blamed on an older error; then
    // only the stream's name is kept.
    errno = 0;
    stream << text << std::flush;
    if (stream.fail()) {
        const int error = errno;
        lost = std::string(name) + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    }
}

std::string COutputStreams::Lost() const {
    // With one or neither side set, plain joining gives that side or "". The "; " goes in only
    // between two errors.
    if (dataLost_.empty() || diagnosticsLost_.empty()) return dataLost_ + diagnosticsLost_;
    return dataLost_ + "; " + diagnosticsLost_;
}

void CLinesOutput::Event(const nlohmann::json& event) {
    const std::string kind = Text(event, "event");
    const bool progress = kind == "status" || kind == "progress";
    std::lock_guard lock(mutex_);
    // In JSON every event goes to the data stream. The only exception is quiet, which drops status
    // and progress events.
    if (form_ == Form::Json) {
        if (detail_ == Detail::Quiet && progress) return;
        // Invalid UTF-8 from a device text would throw; replaced instead.
        streams_.Data(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return;
    }
    const std::string line = PlainLine(event);
    if (line.empty()) return;
    if (IsData(kind)) {
        streams_.Data(line + "\n");
    } else if (kind == "error" || (detail_ != Detail::Quiet && kind != "progress") || detail_ == Detail::Verbose) {
        streams_.Diagnostics(line + "\n");
    }
}

void CLinesOutput::ErrorLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    streams_.Diagnostics(line + "\n");
}

std::string CLinesOutput::Lost() const { return streams_.Lost(); }

// Time runs from the device's first live event to now, or to its result once finished. Percent 7
// after 65 seconds gives "  7%  01:05  ".
std::string CTerminalOutput::LiveLine(const std::string& device, const Live& live) {
    const ElapsedTime elapsed = ElapsedBetween(live.startTick, live.finished ? live.endTick : clock_.TickCount());
    char head[64];
    std::snprintf(head, sizeof head, "%3d%%  %02u:%02u  ", live.percent, static_cast<unsigned>(elapsed.minutes),
                  static_cast<unsigned>(elapsed.seconds));
    const std::string line =
        "[" + device + "] " + (live.stage.empty() ? std::string() : live.stage + "  ") + head + live.status;
    // A line that reached the last column would wrap, and the redraw would climb too few lines.
    const int columns = shape_.columns ? shape_.columns() : 0;
    // When the width is unknown, the line is left whole.
    return columns > 1 ? FitColumns(line, static_cast<std::size_t>(columns - 1)) : line;
}

// ESC[nF climbs to the first of the drawn_ live lines, and ESC[2K clears each line before
// rewriting it. The message is not counted in drawn_, so it stays above the live lines on the next
// redraw.
void CTerminalOutput::Redraw(const std::string& message) {
    std::string screen;
    // Back to the first live line, then the message (if any) and every live line again.
    if (drawn_ > 0) screen += "\x1b[" + std::to_string(drawn_) + "F";
    if (!message.empty()) screen += "\x1b[2K" + message + "\n";
    for (const std::string& device : order_) screen += "\x1b[2K" + LiveLine(device, lines_[device]) + "\n";
    drawn_ = order_.size();
    streams_.Diagnostics(screen);
}

void CTerminalOutput::ShowData(const std::string& line) {
    if (streams_.Shared()) {
        Redraw(line);
        return;
    }
    // Without live lines, or when shape_.dataOnScreen is false, the data is written plainly with
    // nothing to move.
    if (!shape_.dataOnScreen || drawn_ == 0) {
        streams_.Data(line + "\n");
        return;
    }
    // Off the screen with the live lines, the data where they were, the live lines below it.
    streams_.Diagnostics("\x1b[" + std::to_string(drawn_) + "F\x1b[J");
    drawn_ = 0;
    streams_.Data(line + "\n");
    Redraw({});
}

void CTerminalOutput::Event(const nlohmann::json& event) {
    const std::string kind = Text(event, "event");
    const std::string device = Text(event, "device");
    std::lock_guard lock(mutex_);
    // Only events with a device become live lines. A device-less status goes through the message
    // path below.
    const bool live = !device.empty() && (kind == "status" || kind == "progress" || kind == "failure");
    if (live) {
        // A device's first live event fixes its place in order_ and starts its clock.
        auto [it, added] = lines_.try_emplace(device);
        if (added) {
            order_.push_back(device);
            it->second.startTick = clock_.TickCount();
        }
        // An absent or empty stage keeps the stage shown before.
        if (event.contains("stage") && !Text(event, "stage").empty()) it->second.stage = Text(event, "stage");
        if (event.contains("percent")) it->second.percent = event["percent"].get<int>();
        if (event.contains("status")) it->second.status = Text(event, "status");
        // In verbose mode a status or failure text is also printed once above the live lines.
        // Progress never is, since the live line shows the percent.
        const bool shown = shape_.verbose && kind != "progress" && !Text(event, "status").empty();
        Redraw(shown ? PlainLine(event) : std::string());
        return;
    }
    // An interface with a live line gets its result there, with the "[device] " prefix stripped,
    // and its clock stopped.
    if (kind == "result" && lines_.count(device) != 0) {
        // The interface's line ends as its result; elsewhere the result is data as well.
        lines_[device].status = PlainLine(event).substr(Prefix(event).size());
        lines_[device].finished = true;
        lines_[device].endTick = clock_.TickCount();
        Redraw({});
        // When the data stream is shared or shape_.dataOnScreen is set, the finished live line
        // already shows the result, so the data copy would repeat it.
        if (!streams_.Shared() && !shape_.dataOnScreen) streams_.Data(PlainLine(event) + "\n");
        return;
    }
    const std::string line = PlainLine(event);
    if (line.empty()) return;
    if (IsData(kind)) {
        ShowData(line);
    } else {
        // Notices, errors and device-less status lines are printed above the live lines, which are
        // then redrawn.
        Redraw(line);
    }
}

void CTerminalOutput::ErrorLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    Redraw(line);
}

std::string CTerminalOutput::Lost() const { return streams_.Lost(); }

}  // namespace torvik::cli
