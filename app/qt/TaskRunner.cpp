#include "app/qt/TaskRunner.h"

#include <QMetaObject>
#include <utility>

namespace torvik {

CTaskRunner::CTaskRunner(IDialogControls& controls, ISleepHold& sleepHold, QObject* parent)
    : QObject(parent), starter_(controls, sleepHold) {}

bool CTaskRunner::Start(ITaskSet& tasks, TaskStart start, bool fromEnabledControl) {
    // Posting is the worker's last touch of the runner: once the notice is
    // handled the owner may go away.
    return starter_.Start(
        tasks, std::move(start),
        [this] { QMetaObject::invokeMethod(this, &CTaskRunner::OnWorkerDone, Qt::QueuedConnection); },
        fromEnabledControl);
}

void CTaskRunner::OnWorkerDone() {
    starter_.Finished();
    emit Finished();
}

}  // namespace torvik
