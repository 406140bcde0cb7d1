#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "workflows/DialogControls.h"

namespace torvik::test {

// One call the workflows made on the dialog. `order` is one sequence over all
// threads, so calls from different workers still sort as they happened.
struct DialogCall {
    enum class Kind {
        SetControlsEnabled,
        ShowStatus,
        ShowFailure,
        SetProgress,
        ReadProgress,
        SetVersionInfoText,
        SetDeviceInfoText,
        ClearVersions,
        AppendVersion,
        SelectVersion,
    };
    std::uint64_t order = 0;
    std::uint32_t tick = 0;  // the clock when the call came
    Kind kind{};
    std::u16string text;
    // Enable flag, progress position (set or read), selected index;
    // ShowFailure: the position it started from.
    int value = 0;
};

// Stands in for the main dialog: keeps the state the controls would show and
// records every change. ShowFailure behaves like the dialog's (the bar runs
// back to 0 at 5 ms a step on the clock) but is recorded as one call.
class CRecordingDialog final : public IDialogControls {
public:
    explicit CRecordingDialog(IClock& clock) : clock_(clock) {}

    void SetControlsEnabled(bool enable) override;
    void ShowStatus(const std::u16string& text) override;
    void ShowFailure(const std::u16string& text) override;
    void SetProgress(int position) override;
    int Progress() override;
    void SetVersionInfoText(const std::u16string& text) override;
    void SetDeviceInfoText(const std::u16string& text) override;
    void ClearVersions() override;
    void AppendVersion(const std::u16string& text) override;
    void SelectVersion(int index) override;
    int VersionCount() override;
    bool InternalTestChecked() override;

    // Test side.
    std::u16string VersionText();  // the list's text: its selected entry
    // Called (outside the lock, on the calling thread) after every ShowStatus;
    // lets a test change the interface at a given step of a workflow.
    void OnStatus(std::function<void(const std::u16string&)> hook);
    void SetInternalTest(bool checked);
    void SetVersions(std::vector<std::u16string> versions, int selected);
    void SetVersionInfo(std::u16string text);  // without recording

    std::vector<DialogCall> Calls() const;
    std::vector<DialogCall> Calls(DialogCall::Kind kind) const;
    std::vector<std::u16string> Statuses() const;  // every ShowStatus text, in order
    std::vector<int> ProgressPositions() const;    // every SetProgress value, in order
    std::u16string Status() const;
    int Position() const;  // the bar, read without recording
    std::u16string VersionInfo() const;
    std::u16string DeviceInfo() const;
    std::vector<std::u16string> Versions() const;
    int Selected() const;
    bool ListEnabled() const;    // 1013 (and 1001 with it)
    bool OthersEnabled() const;  // 1012, 1005, 1017, 1006
    void ClearCalls();

private:
    void Record(DialogCall::Kind kind, std::u16string text = {}, int value = 0);

    IClock& clock_;
    std::function<void(const std::u16string&)> statusHook_;
    mutable std::mutex mutex_;
    std::uint64_t nextOrder_ = 0;
    std::vector<DialogCall> calls_;
    std::u16string status_;
    std::u16string versionInfo_;
    std::u16string deviceInfo_;
    std::vector<std::u16string> versions_;
    int selected_ = -1;
    int progress_ = 0;
    bool internalTest_ = false;
    bool listEnabled_ = false;
    bool othersEnabled_ = true;
};

}  // namespace torvik::test
