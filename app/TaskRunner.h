#pragma once
#include <QObject>
#include <atomic>
#include <functional>

namespace torvik {

// Runs one task at a time, each on a fresh detached worker thread. Start() and
// the Finished signal belong to the thread that owns the runner (the GUI
// thread); nothing here ever waits for a worker.
class CTaskRunner final : public QObject {
    Q_OBJECT

public:
    explicit CTaskRunner(QObject* parent = nullptr);

    // Starts `task` on a new worker unless a task runs; false when one runs or
    // no thread can be started.
    bool Start(std::function<void()> task);
    bool Running() const { return running_.load(); }

signals:
    // A task has returned; emitted on the runner's thread.
    void Finished();

private:
    void OnWorkerDone();

    std::atomic<bool> running_{false};
};

}  // namespace torvik
