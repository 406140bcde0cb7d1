#pragma once
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "workflows/TaskSet.h"
#include "workflows/UpdateChoice.h"

namespace torvik {

enum class TaskKind { DeviceInfo, Catalogue, Update, Log };

// What a click on a button starts: the task and, for the update buttons, the
// update as asked for: the mode the button gives and the version selected
// when it was clicked.
struct TaskStart {
    TaskKind kind;
    UpdateChoice update{};

    friend bool operator==(const TaskStart&, const TaskStart&) = default;
};

// The task control `id` starts when clicked, or nothing for a control that
// starts none. `selectedVersion` is the version list's text at the click; an
// update carries it, judged once (ChooseVersion).
std::optional<TaskStart> TaskForClick(int id, std::u16string selectedVersion);

// Runs the task on the calling (worker) thread; its outcome is already on the
// dialog's controls.
void RunTask(ITaskSet& tasks, const TaskStart& start);

// The enabling rule: each action control with the state it gets, in the order
// it gets it, for `enable` and a version list holding `versionCount` items.
std::array<std::pair<int, bool>, 6> EnablingSteps(bool enable, int versionCount);

}  // namespace torvik
