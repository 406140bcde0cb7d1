#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace torvik::cli {

// Where the command's events go. An event is one JSON object with at least
// "event"; per-interface events carry "device" (the chip's serial). Callable
// from every interface's thread at once.
//
// Events: "device" (port, device, serial with --read), "status" (stage,
// percent, status), "progress" (stage, percent), "failure" (status, failure),
// "info" (serial, firmware, hardware), "versions" (info, versions, internal),
// "log" (file), "result" (ok, exit, status, failure; one per interface and
// command), "summary", "error" (message) and "notice" (message);
// docs/cli-json.md has them all.
class ICliOutput {
public:
    virtual ~ICliOutput() = default;
    virtual void Event(const nlohmann::json& event) = 0;
};

// What the one writer thread writes through: the events, and lines of text
// for standard error (errors as the command words them). Also says what
// could not be written.
class ICliSink : public ICliOutput {
public:
    // `line` without its line end.
    virtual void ErrorLine(const std::string& line) = 0;
    // Which stream lost output and why ("standard output: No space left on
    // device"); empty when everything was written.
    virtual std::string Lost() const = 0;
};

// Standard output for the data, standard error for progress and
// diagnostics; each write flushed at once, so a reading script sees it live.
// Remembers the first write that failed on each (a reader gone, a full
// disk); later writes to that stream are dropped, the other goes on.
class COutputStreams {
public:
    COutputStreams(std::ostream& data, std::ostream& diagnostics) : data_(&data), diagnostics_(&diagnostics) {}
    void Data(const std::string& text) { Write(*data_, text, "standard output", dataLost_); }
    void Diagnostics(const std::string& text) {
        Write(*diagnostics_, text, "standard error", Shared() ? dataLost_ : diagnosticsLost_);
    }
    bool Shared() const { return data_ == diagnostics_; }
    // The streams that failed and why, "; " between them; empty when none.
    std::string Lost() const;

private:
    static void Write(std::ostream& stream, const std::string& text, const char* name, std::string& lost);

    std::ostream* data_;
    std::ostream* diagnostics_;
    std::string dataLost_;
    std::string diagnosticsLost_;
};

// How much a non-JSON output shows beside the data.
enum class Detail {
    Quiet,    // errors only
    Normal,   // status texts and failures
    Verbose,  // also every percentage
};

// One line per event: the JSON object itself (every event on standard
// output; --quiet leaves out status and progress), or the plain line
// PlainLine gives ("[device] ..." for an interface's events), the data on
// standard output and the rest on standard error.
class CLinesOutput final : public ICliSink {
public:
    enum class Form { Json, Plain };
    CLinesOutput(std::ostream& data, std::ostream& diagnostics, Form form, Detail detail)
        : streams_(data, diagnostics), form_(form), detail_(detail) {}
    void Event(const nlohmann::json& event) override;
    void ErrorLine(const std::string& line) override;
    std::string Lost() const override;

private:
    std::mutex mutex_;
    COutputStreams streams_;
    const Form form_;
    const Detail detail_;
};

// A terminal: one live line per interface (stage, percent, elapsed time,
// status text) on standard error, rewritten in place and cut to the
// terminal's width so that it never wraps; other messages are printed above
// them. The data goes to standard output; when that shows on the same
// screen, the live lines make way for it.
class CTerminalOutput final : public ICliSink {
public:
    struct Shape {
        std::function<int()> columns;  // the width, read at each redraw; 0: unknown
        bool dataOnScreen = false;     // standard output is the same terminal
        bool verbose = false;          // each status text also as a line above
    };
    // Data and live lines on one stream, of unknown width.
    CTerminalOutput(std::ostream& screen, IClock& clock) : streams_(screen, screen), clock_(clock) {}
    CTerminalOutput(std::ostream& data, std::ostream& screen, IClock& clock, Shape shape)
        : streams_(data, screen), clock_(clock), shape_(std::move(shape)) {}
    void Event(const nlohmann::json& event) override;
    void ErrorLine(const std::string& line) override;
    std::string Lost() const override;

private:
    struct Live {
        std::uint32_t startTick = 0;
        std::string stage;
        int percent = 0;
        std::string status;
        bool finished = false;
        std::uint32_t endTick = 0;  // the clock when it finished
    };

    std::string LiveLine(const std::string& device, const Live& live);
    void Redraw(const std::string& message);
    void ShowData(const std::string& line);

    std::mutex mutex_;
    COutputStreams streams_;
    IClock& clock_;
    Shape shape_;
    std::vector<std::string> order_;  // devices, in the order their lines appeared
    std::map<std::string, Live> lines_;
    std::size_t drawn_ = 0;  // live lines on the screen below the messages
};

// The plain line for `event`; empty for none.
std::string PlainLine(const nlohmann::json& event);

}  // namespace torvik::cli
