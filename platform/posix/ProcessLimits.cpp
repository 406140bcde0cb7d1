/*
 * Sets two process-wide conditions: the highest open-file limit allowed, and SIGPIPE ignored.
 */
#include "platform/ProcessLimits.h"

#include <signal.h>
#include <sys/resource.h>

namespace torvik {

std::uint64_t RaiseOpenFilesLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    // The soft limit is raised to the hard one. If setrlimit refuses, the old soft limit is the
    // one reported.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    // With SIGPIPE ignored, a write to a closed socket or pipe fails with EPIPE instead of ending
    // the process.
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace torvik
