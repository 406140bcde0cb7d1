/*
 * Keeps the first console interrupt in an atomic slot, raises the stop source, and maps the
 * interrupt's kind to an exit status.
 */
#include "app/cli/Interruption.h"

#include "app/cli/CliExitCodes.h"

namespace torvik::cli {

void CInterruption::Request(ConsoleInterrupt kind) {
    int none = -1;
    // The kind is stored only while the slot still holds -1, so later interrupts leave the first
    // one in place; a repeated request_stop changes nothing.
    received_.compare_exchange_strong(none, static_cast<int>(kind));
    source_.request_stop();
}

std::optional<ConsoleInterrupt> CInterruption::Received() const {
    const int kind = received_.load();
    if (kind < 0) return std::nullopt;
    return static_cast<ConsoleInterrupt>(kind);
}

int CInterruption::ExitStatus(ConsoleInterrupt kind) {
    return kind == ConsoleInterrupt::Terminate ? kExitTerminated : kExitInterrupted;
}

InterruptExitStatus CInterruption::AtOnce() {
    return InterruptExitStatus{kExitInterrupted, kExitTerminated, kExitInterrupted};
}

}  // namespace torvik::cli
