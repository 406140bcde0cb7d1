#pragma once

#include "workflows/TaskOutcomes.h"
#include "workflows/UpdateChoice.h"

namespace torvik {

// The tasks the dialog and the command line start. Each runs on a worker
// thread of its own, drives the dialog's controls as the window shows it, and
// returns what happened when the task is over; the dialog has already
// disabled its action controls on the GUI thread before the worker starts.
class ITaskSet {
public:
    virtual ~ITaskSet() = default;
    virtual DeviceInfoOutcome DeviceInfoTask() = 0;
    virtual CatalogueOutcome CatalogueTask() = 0;
    virtual UpdateOutcome UpdateTask(const UpdateChoice& choice) = 0;
    virtual LogOutcome LogTask() = 0;
};

}  // namespace torvik
