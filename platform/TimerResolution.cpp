#include "platform/TimerResolution.h"

namespace torvik {

FineResolutionWhileOpen::~FineResolutionWhileOpen() {
    if (open_ > 0) resolution_.ReleaseFine();
}

void FineResolutionWhileOpen::Opened() {
    std::lock_guard lock(mutex_);
    if (open_++ == 0) resolution_.RequestFine();
}

void FineResolutionWhileOpen::Closed() {
    std::lock_guard lock(mutex_);
    if (open_ == 0) return;
    if (--open_ == 0) resolution_.ReleaseFine();
}

}  // namespace torvik
