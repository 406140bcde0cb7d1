#include "workflows/DeviceSession.h"

namespace torvik {

CDeviceSession::CDeviceSession(const WorkflowContext& context, SessionEnd end)
    : link_(std::make_unique<CDeviceLink>(context.driver, context.clock, context.latencyTimerMs)), end_(end) {}

CDeviceSession::~CDeviceSession() { End(); }

void CDeviceSession::End() {
    if (!link_) return;
    if (end_ == SessionEnd::SendCode00) {
        link_->SendCode00();
    } else {
        link_->ResetWithCode00();
    }
    // Destroying a link closes nothing, so Close comes first.
    link_->Close();
    link_.reset();
}

}  // namespace torvik
