#pragma once

namespace torvik {

// The tasks the dialog starts. Each runs on a worker thread of its own and
// returns when the task is over; the dialog has already disabled its action
// controls on the GUI thread before the worker starts.
class ITaskSet {
public:
    virtual ~ITaskSet() = default;
    virtual void DeviceInfoTask() = 0;
    virtual void CatalogueTask() = 0;
    virtual void UpdateTask(bool updateFontLibrary, bool updateParameters) = 0;
    virtual void LogTask() = 0;
};

}  // namespace torvik
