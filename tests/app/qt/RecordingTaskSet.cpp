/*
 * Holds the recording tasks the dialog tests run in place of real work. CGate keeps workers
 * waiting on a condition variable until the test opens it or a time limit passes. CTaskLog records
 * each call under a mutex and keeps a count of how many tasks ran at once. CRecordingTaskSet::Run
 * takes every task through the same order: record, onStart, disable, status, body, wait at the
 * gate, enable, then Left and ended. The tests' hooks and gate all live in the one CTaskLog that
 * Factory binds to each task set.
 */
#include "tests/app/qt/RecordingTaskSet.h"

#include <algorithm>
#include <utility>

namespace torvik::test {

// There is no notify here: only workers that reach WaitOpen later block on the shut gate.
void CGate::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

void CGate::Open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // open_ is set under the lock so waiters' predicate sees it. The notify comes after the lock
    // is released.
    opened_.notify_all();
}

bool CGate::WaitOpen(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns true at once if the gate is already open, and false if the limit passes with it
    // still shut. The predicate also covers spurious wakeups.
    return opened_.wait_for(lock, limit, [this] { return open_; });
}

void CTaskLog::Record(TaskCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // The running count goes up under the same lock as the push, so two overlapping tasks make
    // mostAtOnce_ 2.
    mostAtOnce_ = std::max(mostAtOnce_, ++running_);
}

void CTaskLog::Left() {
    std::lock_guard lock(mutex_);
    --running_;
}

int CTaskLog::MostAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
}

std::vector<TaskCall> CTaskLog::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void CRecordingTaskSet::Run(TaskCall call) {
    // The name is copied before `call` is moved into the log.
    const std::string task = call.task;
    log_.Record(std::move(call));
    if (log_.onStart) {
        log_.onStart(task, controls_);
    }
    controls_.SetControlsEnabled(false);
    controls_.ShowStatus(u"正在执行任务");
    if (log_.body) {
        log_.body(task, controls_);
    }
    // The result is ignored: after 20 s the task carries on, so a test that forgets to open the
    // gate ends instead of hanging.
    log_.gate.WaitOpen(std::chrono::seconds(20));
    controls_.SetControlsEnabled(true);
    log_.Left();
    // `ended` is bumped last, after the final control call and Left, so a test that sees it go up
    // knows the worker is done with the dialog.
    ++log_.ended;
}

std::function<void(const std::string& task, IDialogControls& controls)> EnableThenWait(std::string task, CGate& gate) {
    // The gate is captured by reference, so it must outlive every task that runs this body.
    return [task = std::move(task), &gate](const std::string& running, IDialogControls& controls) {
        if (running != task) return;
        controls.SetControlsEnabled(true);
        gate.WaitOpen(std::chrono::seconds(10));
    };
}

std::function<std::unique_ptr<ITaskSet>(IDialogControls&)> CRecordingTaskSet::Factory(CTaskLog& log) {
    // The log is captured by reference and shared by every task set the factory makes, so it must
    // outlive them all.
    return [&log](IDialogControls& controls) { return std::make_unique<CRecordingTaskSet>(controls, log); };
}

}  // namespace torvik::test
