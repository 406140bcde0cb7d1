#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"

namespace torvik::test {

// A door the tasks wait at until the test opens it (or a real-time limit
// passes, so a broken test fails instead of hanging).
class CGate {
public:
    void Close();
    void Open();
    bool WaitOpen(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
};

struct TaskCall {
    std::string task;  // "DeviceInfo", "Catalogue", "Update" or "Log"
    bool fontLibrary = false;
    bool parameters = false;
    ChosenVersion version{};  // an update's
};

// What the tests see of the tasks: every call, a hook run first on the worker,
// and a gate held shut while the test needs a task to stay running.
class CTaskLog {
public:
    void Record(TaskCall call);
    std::vector<TaskCall> Calls() const;
    // The most tasks that were ever running at the same time (1 when they
    // never overlapped).
    int MostAtOnce() const;
    void Left();  // a task's last step is done

    // Runs on the worker before the task's own first step.
    std::function<void(const std::string& task, IDialogControls& controls)> onStart;
    // Runs on the worker between the task's first and last steps.
    std::function<void(const std::string& task, IDialogControls& controls)> body;
    CGate gate;
    // Tasks that have run to their end: the worker no longer touches the dialog.
    std::atomic<int> ended{0};

private:
    mutable std::mutex mutex_;
    std::vector<TaskCall> calls_;
    int running_ = 0;
    int mostAtOnce_ = 0;
};

// A task body for `task` that enables the controls, as a task's last step
// does, then keeps its worker until `gate` opens: the moment before a worker
// ends, drawn out.
std::function<void(const std::string& task, IDialogControls& controls)> EnableThenWait(std::string task, CGate& gate);

// Tasks that drive the dialog's controls as the real ones do: disable, show a
// status, do their work (the hooks), wait at the gate, enable again.
class CRecordingTaskSet final : public ITaskSet {
public:
    CRecordingTaskSet(IDialogControls& controls, CTaskLog& log) : controls_(controls), log_(log) {}

    DeviceInfoOutcome DeviceInfoTask() override {
        Run({"DeviceInfo"});
        return {};
    }
    CatalogueOutcome CatalogueTask() override {
        Run({"Catalogue"});
        return {};
    }
    UpdateOutcome UpdateTask(const UpdateChoice& choice) override {
        Run({"Update", choice.mode.updateFontLibrary, choice.mode.updateParameters, choice.version});
        return {};
    }
    LogOutcome LogTask() override {
        Run({"Log"});
        return {};
    }

    static std::function<std::unique_ptr<ITaskSet>(IDialogControls&)> Factory(CTaskLog& log);

private:
    void Run(TaskCall call);

    IDialogControls& controls_;
    CTaskLog& log_;
};

}  // namespace torvik::test
