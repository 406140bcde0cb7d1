#pragma once
#include <cstdint>

namespace torvik {

// The stages a task goes through, in the order an update meets them.
enum class TaskStage { DeviceInfo, Catalogue, PartOne, PartTwo, Parameters, Log };

// How far a stage has come. The firmware stages count the bytes of their own
// part the interface has accepted; the others count their steps. A stage's
// first event has done 0; total is 0 until the stage knows it, and done never
// exceeds total.
struct ProgressEvent {
    TaskStage stage;
    std::uint64_t done;
    std::uint64_t total;

    friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// Told of each step of a task, on the task's thread; it must return soon, as
// the interface waits meanwhile. The dialogs watch the controls instead.
class IProgressObserver {
public:
    virtual ~IProgressObserver() = default;
    virtual void Progress(const ProgressEvent& event) = 0;
};

// An observer that ignores every event.
IProgressObserver& NoProgressObserver();

}  // namespace torvik
