#pragma once
#include <string>

#include "workflows/WorkflowContext.h"

namespace torvik {

// What one log retrieval did.
struct LogRetrievalResult {
    bool retrieved = false;  // read to its end and every piece saved
    // The stamp of the file the pieces went into (its name is the stamp and
    // "_log.bin", beside the program); empty when the interface was not reached.
    std::string stamp;
};

// Reads the interface's log into a file beside the program.
class CDeviceLogRetrieval {
public:
    explicit CDeviceLogRetrieval(const WorkflowContext& context) : context_(context) {}

    // Status "entering BIOS mode", Open and EnterBiosMode; then ReadLog until
    // it fails, every piece into one file stamped with the local time, and
    // "log retrieved", or "log failed" when the interface was not reached or
    // a piece could not be saved. Always ResetWithCode00 and Close. Traces
    // what the link's ReadLog traces; waits only in the link.
    LogRetrievalResult RetrieveDeviceLog();

private:
    const WorkflowContext& context_;
};

}  // namespace torvik
