#include "app/TaskRunner.h"

#include <QMetaObject>
#include <system_error>
#include <thread>
#include <utility>

namespace torvik {

CTaskRunner::CTaskRunner(QObject* parent) : QObject(parent) {}

bool CTaskRunner::Start(std::function<void()> task) {
    if (running_.exchange(true)) {
        return false;
    }
    try {
        std::thread([this, work = std::move(task)]() mutable {
            work();
            work = nullptr;
            // Posting is the worker's last touch of the runner: once the notice
            // is handled the owner may go away.
            QMetaObject::invokeMethod(this, &CTaskRunner::OnWorkerDone, Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (out of threads or memory): nothing runs, and the
        // runner must not stay busy for ever.
        running_.store(false);
        return false;
    }
    return true;
}

void CTaskRunner::OnWorkerDone() {
    running_.store(false);
    emit Finished();
}

}  // namespace torvik
