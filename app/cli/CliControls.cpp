/*
 * Stands in for the dialog's controls when a task runs from the command line. The workflows'
 * control calls mostly do nothing: only the bar's position and the internal-test flag are kept for
 * reading back. Status texts and the task's progress events become JSON events. Progress events
 * update the current stage name and its percentage, and each event goes out through ICliOutput,
 * tagged with the device when one is set.
 */
#include "app/cli/CliControls.h"

#include <algorithm>
#include <utility>

#include "app/cli/Utf8Text.h"

namespace torvik::cli {
namespace {

// What the command says when a stage begins.
const char* StageText(TaskStage stage) {
    switch (stage) {
        case TaskStage::DeviceInfo:
            return "reading the interface's identity";
        case TaskStage::Catalogue:
            return "asking the update server for its versions";
        case TaskStage::PartOne:
            return "writing part one";
        case TaskStage::PartTwo:
            return "writing part two";
        case TaskStage::Parameters:
            return "writing the parameter part";
        case TaskStage::Log:
            return "reading the interface's log";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// The stages whose progress counts bytes of firmware, shown as a percentage.
bool WritesFirmware(TaskStage stage) {
    return stage == TaskStage::PartOne || stage == TaskStage::PartTwo || stage == TaskStage::Parameters;
}

}  // namespace

std::string StageName(TaskStage stage) {
    switch (stage) {
        case TaskStage::DeviceInfo:
            return "device-info";
        case TaskStage::Catalogue:
            return "catalogue";
        case TaskStage::PartOne:
            return "part-one";
        case TaskStage::PartTwo:
            return "part-two";
        case TaskStage::Parameters:
            return "parameters";
        case TaskStage::Log:
            return "log";
    }
    return {};
}

CCliControls::CCliControls(ICliOutput& output, std::string device) : output_(output), device_(std::move(device)) {}

void CCliControls::Emit(nlohmann::json event) {
    // An empty device, as for the catalogue, leaves the "device" key out.
    if (!device_.empty()) event["device"] = device_;
    output_.Event(event);
}

void CCliControls::SetControlsEnabled(bool) {}
void CCliControls::ShowStatus(const std::u16string& text) {
    // The window's own text rides along as a status of the stage it belongs to;
    // one shown before any stage waits for the first.
    if (text.empty()) return;
    if (stage_.empty()) {
        pending_ = text;
        return;
    }
    Emit({{"event", "status"}, {"stage", stage_}, {"percent", percent_}, {"status", ToUtf8(text)}});
}
void CCliControls::ShowFailure(const std::u16string&) {
    // The dialog's run-back ends at 0.
    position_ = 0;
}
void CCliControls::SetProgress(int position) { position_ = std::clamp(position, 0, 100); }
int CCliControls::Progress() { return position_; }
void CCliControls::SetVersionInfoText(const std::u16string&) {}
void CCliControls::SetDeviceInfoText(const std::u16string&) {}
void CCliControls::ClearVersions() {}
void CCliControls::AppendVersion(const std::u16string&) {}
void CCliControls::SelectVersion(int) {}
int CCliControls::VersionCount() { return 0; }
bool CCliControls::InternalTestChecked() { return internalTest_; }

void CCliControls::Progress(const ProgressEvent& event) {
    const std::string stage = StageName(event.stage);
    // For example, 300 of 1200 bytes gives 25. A done count above the total counts as the total
    // and gives 100. A total of 0, or a stage that writes no firmware, gives 0.
    const int percent = WritesFirmware(event.stage) && event.total > 0
                            ? static_cast<int>(std::min(event.done, event.total) * 100 / event.total)
                            : 0;
    // A new stage emits a "status" event with the stage's text, then any held text. Within a
    // stage, only a changed percentage emits a "progress" event, and a repeated one emits nothing.
    if (stage != stage_) {
        stage_ = stage;
        percent_ = percent;
        Emit({{"event", "status"}, {"stage", stage_}, {"percent", percent_}, {"status", StageText(event.stage)}});
        if (!pending_.empty()) {
            ShowStatus(pending_);
            pending_.clear();
        }
    } else if (percent != percent_) {
        percent_ = percent;
        Emit({{"event", "progress"}, {"stage", stage_}, {"percent", percent_}});
    }
}

void CCliControls::Finished() {
    // After "done", the next progress event of any stage counts as a new stage.
    stage_ = "done";
    percent_ = 0;
    Emit({{"event", "progress"}, {"stage", stage_}, {"percent", percent_}});
}

}  // namespace torvik::cli
