#include "app/core/TaskGate.h"

#include <system_error>
#include <thread>
#include <utility>

namespace torvik {

bool CTaskGate::Start(std::function<void()> task, std::function<void()> notify) {
    if (running_.exchange(true)) {
        return false;
    }
    try {
        std::thread([work = std::move(task), tell = std::move(notify)]() mutable {
            work();
            work = nullptr;
            tell();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (out of threads or memory): nothing runs, and the
        // gate must not stay shut for ever.
        running_.store(false);
        return false;
    }
    return true;
}

}  // namespace torvik
