#include "platform/WakeLatency.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace torvik {
namespace {

// The argument of sched_setattr(2), as its manual lays it out; the C library
// does not declare it.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

// The shortest slice the scheduler takes (Linux 6.12 and later); a thread
// with a shorter slice has an earlier deadline and preempts a long runner
// when it wakes.
constexpr std::uint64_t kSliceNs = 100'000;

}  // namespace

bool SetShortWakeLatency(bool shortSlice) {
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = ::getpriority(PRIO_PROCESS, 0);  // this thread's, kept as it is
    attr.runtime = shortSlice ? kSliceNs : 0;    // 0: the scheduler's own slice
    return ::syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
}

}  // namespace torvik
