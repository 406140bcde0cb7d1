#pragma once
#include <atomic>
#include <functional>

namespace torvik {

// Lets one task run at a time, each on a fresh detached worker thread.
// Nothing here ever waits for a worker. When the task has returned, the worker
// calls `notify` as its very last act; the front-end uses it to tell its GUI
// thread, which then calls Finish().
class CTaskGate {
public:
    // Starts `task` on a new worker unless a task runs; false when one runs or
    // no thread can be started (the gate is then free again).
    bool Start(std::function<void()> task, std::function<void()> notify);
    void Finish() { running_.store(false); }
    bool Running() const { return running_.load(); }

private:
    std::atomic<bool> running_{false};
};

}  // namespace torvik
