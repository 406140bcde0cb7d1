/*
 * Counts open handles under a mutex so that only the first open requests fine resolution and only
 * the last close releases it.
 */
#include "platform/TimerResolution.h"

namespace torvik {

CFineResolutionWhileOpen::~CFineResolutionWhileOpen() {
    if (open_ > 0) resolution_.ReleaseFine();
}

void CFineResolutionWhileOpen::Opened() {
    std::lock_guard lock(mutex_);
    if (open_++ == 0) resolution_.RequestFine();
}

void CFineResolutionWhileOpen::Closed() {
    std::lock_guard lock(mutex_);
    if (open_ == 0) return;
    if (--open_ == 0) resolution_.ReleaseFine();
}

}  // namespace torvik
