#pragma once
#include <memory>

#include "device/DeviceLink.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// How a procedure lets the interface go: the readout with the short control
// frame 0x00, the update and the log retrieval with the reset that ends in
// it. Either is followed by Close.
enum class SessionEnd { SendCode00, ResetWithCode00 };

// One procedure's link to the interface, from its creation (nothing opened
// yet) to its end: the closing sequence, Close, and the link's release, run
// by End() or else by the destructor, whatever happened in between. Their
// results are not judged.
class CDeviceSession {
public:
    CDeviceSession(const WorkflowContext& context, SessionEnd end);
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    // Valid until End().
    CDeviceLink& Link() { return *link_; }
    // Ends the session now; later calls and the destructor do nothing.
    void End();

private:
    std::unique_ptr<CDeviceLink> link_;
    const SessionEnd end_;
};

}  // namespace torvik
