#pragma once

#include "workflows/TaskOutcomes.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Reads the interface's identity into the information box.
class CDeviceInfoReadout {
public:
    explicit CDeviceInfoReadout(const WorkflowContext& context) : context_(context) {}

    // Empties the information box, then Open, ResetLink, QueryInfo serial
    // number, firmware and hardware version (the last may fail), SendCode00
    // and Close, whatever failed before. Succeeds when serial and firmware
    // were read; then the box shows all three and the status "read". A
    // failure leaves the box empty and the status as it was. A stop requested
    // is seen before each query. Traces the link's open lines (tracing stays
    // on) and ResetLink's lines; waits only in the link. The steps (the three
    // queries) go to the context's observer.
    DeviceInfoOutcome ReadDeviceInfo();

private:
    const WorkflowContext& context_;
};

}  // namespace torvik
