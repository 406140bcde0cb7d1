#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "workflows/TaskProgress.h"

namespace torvik::test {

// Keeps every progress event of the tasks, in order, and lets a test act at
// a given one (on the task's thread, before the task goes on).
class CProgressLog final : public IProgressObserver {
public:
    void Progress(const ProgressEvent& event) override {
        std::function<void(const ProgressEvent&)> hook;
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            hook = onEvent_;
        }
        if (hook) hook(event);
    }

    void OnEvent(std::function<void(const ProgressEvent&)> hook) {
        std::lock_guard lock(mutex_);
        onEvent_ = std::move(hook);
    }
    std::vector<ProgressEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The stages in the order they began.
    std::vector<TaskStage> Stages() const {
        std::vector<TaskStage> stages;
        for (const ProgressEvent& event : Events()) {
            if (stages.empty() || stages.back() != event.stage) stages.push_back(event.stage);
        }
        return stages;
    }
    // The last event of `stage`, or nothing when it never began.
    std::optional<ProgressEvent> Last(TaskStage stage) const {
        std::optional<ProgressEvent> last;
        for (const ProgressEvent& event : Events()) {
            if (event.stage == stage) last = event;
        }
        return last;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ProgressEvent> events_;
    std::function<void(const ProgressEvent&)> onEvent_;
};

}  // namespace torvik::test
