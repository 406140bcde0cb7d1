/*
 * Maps button clicks to tasks and tasks to ITaskSet calls, and gives the enabling rule.
 * TaskForClick first tries the four update buttons, each with its own UpdateMode, then the other
 * task buttons. RunTask dispatches a TaskStart to the matching task. EnablingSteps lists the
 * enable state of each action control in order.
 */
#include "app/core/DialogActions.h"

#include <utility>

#include "app/core/ControlIds.h"

namespace torvik {

namespace {

// The parts each update button writes beside part one.
std::optional<UpdateMode> UpdateModeOf(int id) {
    // The four buttons give four distinct flag pairs. Start update sets both flags, the font
    // library button only the first, parameters only the second, and DTC neither.
    switch (id) {
        case IdStartUpdate:
            return UpdateMode{true, true};
        case IdFontLibrary:
            return UpdateMode{true, false};
        case IdDtc:
            return UpdateMode{false, false};
        case IdParameters:
            return UpdateMode{false, true};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<TaskStart> TaskForClick(int id, std::u16string selectedVersion) {
    // Update buttons are checked first, and only they use `selectedVersion`; every other click
    // ignores it.
    if (const std::optional<UpdateMode> mode = UpdateModeOf(id)) {
        return TaskStart{TaskKind::Update, UpdateChoice{*mode, ChooseVersion(std::move(selectedVersion))}};
    }
    // Any id that is neither an update button nor one of these three, such as OK or the picture,
    // starts nothing.
    switch (id) {
        case IdReadDeviceInfo:
            return TaskStart{TaskKind::DeviceInfo};
        case IdRefresh:
            return TaskStart{TaskKind::Catalogue};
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
            tasks.UpdateTask(start.update);
            break;
        case TaskKind::Log:
            tasks.LogTask();
            break;
    }
}

std::array<std::pair<int, bool>, 6> EnablingSteps(bool enable, int versionCount) {
    // The version list and the start button also need at least one version. With enable true and
    // versionCount 0, those two stay disabled while the other four are enabled.
    const bool listUsable = enable && versionCount > 0;
    return {{{IdRefresh, enable},
             {IdReadDeviceInfo, enable},
             {IdInternalTest, enable},
             {IdGetLog, enable},
             {IdVersionList, listUsable},
             {IdStartUpdate, listUsable}}};
}

}  // namespace torvik
