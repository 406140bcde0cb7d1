#pragma once
#include <QObject>

#include "app/core/TaskStarter.h"

namespace torvik {

// Runs one task at a time, each on a fresh detached worker thread, as
// CTaskStarter lays down; the worker's end comes back to the GUI thread as a
// queued call. Start() and the Finished signal belong to the thread that owns
// the runner (the GUI thread); nothing here ever waits for a worker.
class CTaskRunner final : public QObject {
    Q_OBJECT

public:
    CTaskRunner(IDialogControls& controls, ISleepHold& sleepHold, QObject* parent = nullptr);

    // False when a task runs or no thread can be started.
    bool Start(ITaskSet& tasks, TaskStart start, bool fromEnabledControl = false);
    bool Running() const { return starter_.Running(); }
    bool UpdateRunning() const { return starter_.UpdateRunning(); }

signals:
    // A task has returned; emitted on the runner's thread.
    void Finished();

private:
    void OnWorkerDone();

    CTaskStarter starter_;
};

}  // namespace torvik
