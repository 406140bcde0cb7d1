#pragma once
#include <array>
#include <optional>
#include <utility>

#include "workflows/TaskSet.h"

namespace torvik {

enum class TaskKind { DeviceInfo, Catalogue, Update, Log };

// What a click on a button starts: the task and, for the update buttons, the
// update mode flags.
struct TaskStart {
    TaskKind kind;
    bool updateFontLibrary = false;
    bool updateParameters = false;

    friend bool operator==(const TaskStart&, const TaskStart&) = default;
};

// The task control `id` starts when clicked, or nothing for a control that
// starts none.
std::optional<TaskStart> TaskForClick(int id);

// Runs the task on the calling (worker) thread.
void RunTask(ITaskSet& tasks, const TaskStart& start);

// The enabling rule: each action control with the state it gets, in the order
// it gets it, for `enable` and a version list holding `versionCount` items.
std::array<std::pair<int, bool>, 6> EnablingSteps(bool enable, int versionCount);

}  // namespace torvik
