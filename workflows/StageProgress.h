#pragma once
#include <algorithm>
#include <cstdint>

#include "workflows/TaskProgress.h"

namespace torvik {

// One stage of a task as its observer sees it: announced with nothing done
// when it begins, then each step or byte as it is done. What is done may pass
// the total (a server giving more than it announced); the observer never sees
// more than the total.
class CStageProgress {
public:
    CStageProgress(IProgressObserver& observer, TaskStage stage) : observer_(observer), stage_(stage) { Report(); }

    void SetTotal(std::uint64_t total) {
        total_ = total;
        Report();
    }
    void Add(std::uint64_t amount) {
        done_ += amount;
        Report();
    }
    // For a stage whose total is known only at its end: `amount` more done
    // and more to do.
    void Extend(std::uint64_t amount) {
        done_ += amount;
        total_ += amount;
        Report();
    }
    std::uint64_t Done() const { return done_; }

private:
    void Report() { observer_.Progress(ProgressEvent{stage_, std::min(done_, total_), total_}); }

    IProgressObserver& observer_;
    const TaskStage stage_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace torvik
