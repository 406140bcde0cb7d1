#pragma once

#include "workflows/TaskOutcomes.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Reads the interface's log into a file beside the program, or into the
// context's log folder.
class CDeviceLogRetrieval {
public:
    explicit CDeviceLogRetrieval(const WorkflowContext& context) : context_(context) {}

    // Status "entering BIOS mode", Open and EnterBiosMode; then ReadLog until
    // it fails, every piece into one file named by the local time
    // ("<stamp>_log.bin"), and "log retrieved", or "log failed" when the
    // interface was not reached, a piece could not be saved or a stop was
    // requested (seen between the steps). Always ResetWithCode00 and Close.
    // Traces what the link's ReadLog traces; waits only in the link. The
    // bytes saved go to the context's observer.
    LogOutcome RetrieveDeviceLog();

private:
    const WorkflowContext& context_;
};

}  // namespace torvik
