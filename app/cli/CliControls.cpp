#include "app/cli/CliControls.h"

#include <utility>

#include "app/cli/StatusReading.h"
#include "app/cli/Utf8Text.h"

namespace torvik::cli {

CCliControls::CCliControls(ICliOutput& output, std::string device) : output_(output), device_(std::move(device)) {}

void CCliControls::Emit(nlohmann::json event) {
    if (!device_.empty()) event["device"] = device_;
    output_.Event(event);
}

void CCliControls::SetControlsEnabled(bool) {}

void CCliControls::ShowStatus(const std::u16string& text) {
    nlohmann::json event;
    {
        std::lock_guard lock(mutex_);
        if (text == status_) return;
        status_ = text;
        const std::string stage = StageOf(text);
        if (!stage.empty()) stage_ = stage;
        const std::optional<int> number = FailureNumber(text);
        if (number) failure_ = number;
        if (number) {
            event = {{"event", "failure"}, {"stage", stage_}, {"status", ToUtf8(text)}, {"failure", *number}};
        } else {
            event = {{"event", "status"}, {"stage", stage_}, {"percent", progress_}, {"status", ToUtf8(text)}};
        }
    }
    Emit(std::move(event));
}

void CCliControls::ShowFailure(const std::u16string& text) {
    // The dialog runs its bar back under the text; here the text and the bar at 0.
    ShowStatus(text);
    SetProgress(0);
}

void CCliControls::SetProgress(int position) {
    nlohmann::json event;
    {
        std::lock_guard lock(mutex_);
        progress_ = position;
        if (position == reported_ || (position < reported_ && position != 0)) return;
        reported_ = position;
        event = {{"event", "progress"}, {"stage", stage_}, {"percent", position}};
    }
    Emit(std::move(event));
}

int CCliControls::Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
}

void CCliControls::SetVersionInfoText(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    versionInfo_ = text;
}

void CCliControls::SetDeviceInfoText(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    deviceInfo_ = text;
}

void CCliControls::ClearVersions() {
    std::lock_guard lock(mutex_);
    versions_.clear();
    selected_ = -1;
}

void CCliControls::AppendVersion(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    versions_.push_back(text);
}

void CCliControls::SelectVersion(int index) {
    std::lock_guard lock(mutex_);
    selected_ = (index >= 0 && static_cast<std::size_t>(index) < versions_.size()) ? index : -1;
}

int CCliControls::VersionCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(versions_.size());
}

std::u16string CCliControls::VersionText() {
    std::lock_guard lock(mutex_);
    return selected_ < 0 ? std::u16string() : versions_[static_cast<std::size_t>(selected_)];
}

bool CCliControls::InternalTestChecked() {
    std::lock_guard lock(mutex_);
    return internalTest_;
}

void CCliControls::SetInternalTest(bool checked) {
    std::lock_guard lock(mutex_);
    internalTest_ = checked;
}

void CCliControls::SetVersions(std::vector<std::u16string> versions, int selected) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
    selected_ = (selected >= 0 && static_cast<std::size_t>(selected) < versions_.size()) ? selected : -1;
}

std::vector<std::u16string> CCliControls::Versions() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

std::u16string CCliControls::VersionInfo() const {
    std::lock_guard lock(mutex_);
    return versionInfo_;
}

std::u16string CCliControls::DeviceInfo() const {
    std::lock_guard lock(mutex_);
    return deviceInfo_;
}

std::u16string CCliControls::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<int> CCliControls::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace torvik::cli
