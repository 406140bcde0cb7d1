/*
 * Records every dialog call made by the workflows and keeps the state the real controls would
 * show. One mutex guards all of it: the record, the mirrored texts, the version list, the
 * selection, the bar and the enable flags. Each recorded call gets a rising order number and the
 * clock's tick, so calls from several threads sort as they happened. Hooks are copied under the
 * lock and called after it is released. Test-side setters change state without recording, so they
 * do not show up in Calls().
 */
#include "tests/workflows/RecordingDialog.h"

#include <utility>

namespace torvik::test {

// Callers must already hold mutex_. nextOrder_ is only raised under it, so no two calls share an
// order number.
void CRecordingDialog::Record(DialogCall::Kind kind, std::u16string text, int value) {
    calls_.push_back(DialogCall{nextOrder_++, clock_.TickCount(), kind, std::move(text), value});
}

void CRecordingDialog::SetControlsEnabled(bool enable) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::SetControlsEnabled, {}, enable ? 1 : 0);
    othersEnabled_ = enable;
    // The list is enabled only when there is something in it. For example, enabling with no
    // versions leaves the list off while the other controls turn on.
    listEnabled_ = enable && !versions_.empty();
}

void CRecordingDialog::ShowStatus(const std::u16string& text) {
    std::function<void(const std::u16string&)> hook;
    {
        std::lock_guard lock(mutex_);
        Record(DialogCall::Kind::ShowStatus, text);
        status_ = text;
        hook = statusHook_;
    }
    // Runs outside the lock, so the hook may call back into the dialog, such as Status(), without
    // deadlocking on the mutex.
    if (hook) hook(text);
}

void CRecordingDialog::OnStatus(std::function<void(const std::u16string&)> hook) {
    std::lock_guard lock(mutex_);
    statusHook_ = std::move(hook);
}

void CRecordingDialog::ShowFailure(const std::u16string& text) {
    int from = 0;
    {
        std::lock_guard lock(mutex_);
        from = progress_;
        // Recorded once, with the position the bar starts from. The stepping below is not recorded
        // as SetProgress calls.
        Record(DialogCall::Kind::ShowFailure, text, from);
        status_ = text;
    }
    // Steps down to 0 inclusive, sleeping 5 on the clock before each step: from 3 the bar shows 3,
    // 2, 1, 0 after 20 ticks. The lock is taken per step, so Position() can be read while the bar
    // runs back.
    for (int position = from; position >= 0; --position) {
        clock_.Sleep(5);
        std::lock_guard lock(mutex_);
        progress_ = position;
    }
}

void CRecordingDialog::SetProgress(int position) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::SetProgress, {}, position);
    progress_ = position;
}

int CRecordingDialog::Progress() {
    std::lock_guard lock(mutex_);
    // Reading through the interface is recorded as ReadProgress. Position() reads the same value
    // without recording.
    Record(DialogCall::Kind::ReadProgress, {}, progress_);
    return progress_;
}

void CRecordingDialog::SetVersionInfoText(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::SetVersionInfoText, text);
    versionInfo_ = text;
}

void CRecordingDialog::SetDeviceInfoText(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::SetDeviceInfoText, text);
    deviceInfo_ = text;
}

void CRecordingDialog::ClearVersions() {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::ClearVersions);
    versions_.clear();
    // Clearing the list also drops the selection.
    selected_ = -1;
}

void CRecordingDialog::AppendVersion(const std::u16string& text) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::AppendVersion, text);
    versions_.push_back(text);
}

void CRecordingDialog::SelectVersion(int index) {
    std::lock_guard lock(mutex_);
    Record(DialogCall::Kind::SelectVersion, {}, index);
    // The index asked for is recorded as given, but one outside the list, such as 5 of 3 entries
    // or -2, leaves nothing selected.
    selected_ = (index >= 0 && static_cast<std::size_t>(index) < versions_.size()) ? index : -1;
}

int CRecordingDialog::VersionCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(versions_.size());
}

std::u16string CRecordingDialog::VersionText() {
    std::lock_guard lock(mutex_);
    // Empty when nothing is selected.
    return selected_ >= 0 ? versions_[static_cast<std::size_t>(selected_)] : std::u16string();
}

bool CRecordingDialog::InternalTestChecked() {
    std::lock_guard lock(mutex_);
    return internalTest_;
}

void CRecordingDialog::SetInternalTest(bool checked) {
    std::lock_guard lock(mutex_);
    internalTest_ = checked;
}

void CRecordingDialog::SetVersions(std::vector<std::u16string> versions, int selected) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
    selected_ = selected;
}

void CRecordingDialog::SetVersionInfo(std::u16string text) {
    std::lock_guard lock(mutex_);
    versionInfo_ = std::move(text);
}

std::vector<DialogCall> CRecordingDialog::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<DialogCall> CRecordingDialog::Calls(DialogCall::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<DialogCall> out;
    for (const DialogCall& call : calls_) {
        if (call.kind == kind) out.push_back(call);
    }
    return out;
}

std::vector<std::u16string> CRecordingDialog::Statuses() const {
    std::vector<std::u16string> out;
    // Calls(kind) takes the lock itself, so this method takes none.
    for (const DialogCall& call : Calls(DialogCall::Kind::ShowStatus)) out.push_back(call.text);
    return out;
}

std::vector<int> CRecordingDialog::ProgressPositions() const {
    std::vector<int> out;
    for (const DialogCall& call : Calls(DialogCall::Kind::SetProgress)) out.push_back(call.value);
    return out;
}

std::u16string CRecordingDialog::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

int CRecordingDialog::Position() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::u16string CRecordingDialog::VersionInfo() const {
    std::lock_guard lock(mutex_);
    return versionInfo_;
}

std::u16string CRecordingDialog::DeviceInfo() const {
    std::lock_guard lock(mutex_);
    return deviceInfo_;
}

std::vector<std::u16string> CRecordingDialog::Versions() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

int CRecordingDialog::Selected() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

bool CRecordingDialog::ListEnabled() const {
    std::lock_guard lock(mutex_);
    return listEnabled_;
}

bool CRecordingDialog::OthersEnabled() const {
    std::lock_guard lock(mutex_);
    return othersEnabled_;
}

void CRecordingDialog::ClearCalls() {
    std::lock_guard lock(mutex_);
    // nextOrder_ is not reset, so calls recorded afterwards keep numbering on from before the
    // clear.
    calls_.clear();
}

}  // namespace torvik::test
