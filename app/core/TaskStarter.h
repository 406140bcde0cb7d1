#pragma once
#include <functional>
#include <optional>

#include "app/core/DialogActions.h"
#include "app/core/TaskGate.h"
#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"

namespace torvik {

// Keeps the computer from sleeping while held. Called on the dialog's thread.
class ISleepHold {
public:
    virtual ~ISleepHold() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

// How the dialog starts a task, whatever the toolkit: at most one at a time,
// the action controls disabled on the dialog's thread before the worker
// starts, the computer kept awake while an update runs. Start() and
// Finished() belong to the dialog's thread.
class CTaskStarter {
public:
    CTaskStarter(IDialogControls& controls, ISleepHold& sleepHold) : controls_(controls), sleepHold_(sleepHold) {}

    // Starts `start` on a new worker unless a task runs. The worker calls
    // `notify` as its last act; the dialog's thread then calls Finished().
    // `fromEnabledControl`: the click came from a control that is enabled.
    // While a task runs its controls are disabled, except in the moment
    // between the task enabling them as its last step and its worker ending;
    // such a click is the user's, so it is held (the first one only) and
    // started by Finished() rather than lost. `start` travels on to the task
    // without being copied. Returns whether a worker started.
    bool Start(ITaskSet& tasks, TaskStart start, std::function<void()> notify, bool fromEnabledControl = false);
    void Finished();

    bool Running() const { return gate_.Running(); }
    bool UpdateRunning() const { return gate_.Running() && kind_ == TaskKind::Update; }

private:
    struct Held {
        ITaskSet* tasks;
        TaskStart start;
        std::function<void()> notify;
    };

    IDialogControls& controls_;
    ISleepHold& sleepHold_;
    CTaskGate gate_;
    TaskKind kind_ = TaskKind::Catalogue;
    std::optional<Held> held_;
};

}  // namespace torvik
