#pragma once
#include <cstddef>

#include "platform/TcpClient.h"

namespace torvik {

// The step at which a transfer broke.
enum class TransferStep {
    Connect,
    Send,
    Shutdown,
    Receive,      // the receive failed or ran into its limit
    ClosedEarly,  // the server closed before the bytes its reply's head names
};

// A transfer that broke and is tried again: told to the exchange's caller
// before the next attempt starts.
struct ServerRetry {
    int retry = 0;  // 1 for the first repeat, up to 29, as the trace's "re" lines count them
    TransferStep step = TransferStep::Connect;
    OsErrorNumber osError = 0;  // why the step failed; 0 for a reply closed early
    std::size_t bytesHeld = 0;  // reply bytes received so far, kept for the next attempt
};

}  // namespace torvik
