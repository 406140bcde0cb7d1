#include "app/core/DialogActions.h"

#include "app/core/ControlIds.h"

namespace torvik {

std::optional<TaskStart> TaskForClick(int id) {
    switch (id) {
        case IdReadDeviceInfo:
            return TaskStart{TaskKind::DeviceInfo};
        case IdRefresh:
            return TaskStart{TaskKind::Catalogue};
        case IdStartUpdate:
            return TaskStart{TaskKind::Update, true, true};
        case IdFontLibrary:
            return TaskStart{TaskKind::Update, true, false};
        case IdDtc:
            return TaskStart{TaskKind::Update, false, false};
        case IdParameters:
            return TaskStart{TaskKind::Update, false, true};
        case IdGetLog:
            return TaskStart{TaskKind::Log};
        default:
            return std::nullopt;
    }
}

void RunTask(ITaskSet& tasks, const TaskStart& start) {
    switch (start.kind) {
        case TaskKind::DeviceInfo:
            tasks.DeviceInfoTask();
            break;
        case TaskKind::Catalogue:
            tasks.CatalogueTask();
            break;
        case TaskKind::Update:
            tasks.UpdateTask(start.updateFontLibrary, start.updateParameters);
            break;
        case TaskKind::Log:
            tasks.LogTask();
            break;
    }
}

std::array<std::pair<int, bool>, 6> EnablingSteps(bool enable, int versionCount) {
    const bool listUsable = enable && versionCount > 0;
    return {{{IdRefresh, enable},
             {IdReadDeviceInfo, enable},
             {IdInternalTest, enable},
             {IdGetLog, enable},
             {IdVersionList, listUsable},
             {IdStartUpdate, listUsable}}};
}

}  // namespace torvik
