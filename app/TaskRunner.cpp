#include "app/TaskRunner.h"

#include <QMetaObject>
#include <thread>
#include <utility>

namespace torvik {

CTaskRunner::CTaskRunner(QObject* parent) : QObject(parent) {}

bool CTaskRunner::Start(std::function<void()> task) {
    if (running_.exchange(true)) {
        return false;
    }
    std::thread([this, work = std::move(task)]() mutable {
        work();
        work = nullptr;
        // Posting is the worker's last touch of the runner: once the notice is
        // handled the owner may go away.
        QMetaObject::invokeMethod(this, &CTaskRunner::OnWorkerDone, Qt::QueuedConnection);
    }).detach();
    return true;
}

void CTaskRunner::OnWorkerDone() {
    running_.store(false);
    emit Finished();
}

}  // namespace torvik
