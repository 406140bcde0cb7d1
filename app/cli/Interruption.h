#pragma once
#include <atomic>
#include <optional>
#include <stop_token>

#include "platform/ConsoleInterrupts.h"

namespace torvik::cli {

// A command's interruption: the console's first interrupt as a request on a
// stop source that the command passes down to its tasks, and which one it
// was, for the exit status. Requested from any thread.
class CInterruption {
public:
    // The first request is kept; later ones change nothing.
    void Request(ConsoleInterrupt kind);
    std::stop_token Token() const { return source_.get_token(); }
    std::optional<ConsoleInterrupt> Received() const;
    // The exit status of a command that was interrupted: 143 after SIGTERM, else 130.
    static int ExitStatus(ConsoleInterrupt kind);
    // The statuses with which a second interrupt ends the program at once.
    static InterruptExitStatus AtOnce();

private:
    std::stop_source source_;
    std::atomic<int> received_{-1};
};

}  // namespace torvik::cli
