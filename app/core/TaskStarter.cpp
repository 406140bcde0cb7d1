#include "app/core/TaskStarter.h"

#include <utility>

namespace torvik {

bool CTaskStarter::Start(ITaskSet& tasks, TaskStart start, std::function<void()> notify, bool fromEnabledControl) {
    if (gate_.Running()) {
        if (fromEnabledControl && !held_) {
            held_ = Held{&tasks, std::move(start), std::move(notify)};
        }
        return false;
    }
    // Disabled here, before the worker exists, so a second click cannot slip
    // in before the task's own first step.
    controls_.SetControlsEnabled(false);
    kind_ = start.kind;
    if (kind_ == TaskKind::Update) {
        sleepHold_.Acquire();
    }
    ITaskSet* const taskSet = &tasks;
    if (gate_.Start([taskSet, start = std::move(start)] { RunTask(*taskSet, start); }, std::move(notify))) {
        return true;
    }
    // No worker came: leave the controls as an ended task would.
    if (kind_ == TaskKind::Update) {
        sleepHold_.Release();
    }
    controls_.SetControlsEnabled(true);
    return false;
}

void CTaskStarter::Finished() {
    gate_.Finish();
    if (kind_ == TaskKind::Update) {
        sleepHold_.Release();
    }
    if (std::optional<Held> held = std::exchange(held_, std::nullopt)) {
        Start(*held->tasks, std::move(held->start), std::move(held->notify));
    }
}

}  // namespace torvik
