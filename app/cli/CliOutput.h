#pragma once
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
// command) and "error" (message).
class ICliOutput {
public:
    virtual ~ICliOutput() = default;
    virtual void Event(const nlohmann::json& event) = 0;
};

// One line per event, flushed at once so a reading script sees it live:
// the JSON object itself, or for a pipe or a file the plain line PlainLine
// gives ("[device] ..." for an interface's events).
class CLinesOutput final : public ICliOutput {
public:
    enum class Form { Json, Plain };
    CLinesOutput(std::ostream& out, Form form) : out_(out), form_(form) {}
    void Event(const nlohmann::json& event) override;

private:
    std::mutex mutex_;
    std::ostream& out_;
    const Form form_;
};

// A terminal: one live line per interface (stage, percent, elapsed time,
// status text) rewritten in place; other events are printed above them.
class CTerminalOutput final : public ICliOutput {
public:
    CTerminalOutput(std::ostream& out, IClock& clock) : out_(out), clock_(clock) {}
    void Event(const nlohmann::json& event) override;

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

    std::mutex mutex_;
    std::ostream& out_;
    IClock& clock_;
    std::vector<std::string> order_;  // devices, in the order their lines appeared
    std::map<std::string, Live> lines_;
    std::size_t drawn_ = 0;  // live lines on the screen below the messages
};

// The plain line for `event`; empty for none.
std::string PlainLine(const nlohmann::json& event);

}  // namespace torvik::cli
