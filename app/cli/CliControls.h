#pragma once
#include <string>

#include "app/cli/CliOutput.h"
#include "workflows/DialogControls.h"
#include "workflows/TaskProgress.h"

namespace torvik::cli {

// What the command line has in place of the dialog, for one interface's task
// (`device` empty: the catalogue, no interface). The workflows drive it as
// they drive the dialog's controls, and it shows none of that: it keeps only
// what they read back (the bar's position, the internal-test box). What the
// command shows comes from the task's progress events and outcome.
//
// As the task's observer it gives a "status" event with the stage's own text
// when a stage begins (and one with each status text the dialog would show), and while a firmware part is written a
// "progress" event whenever its percentage (of that part's bytes, 0 to 100) changes.
class CCliControls final : public IDialogControls, public IProgressObserver {
public:
    CCliControls(ICliOutput& output, std::string device);

    // IDialogControls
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

    // IProgressObserver
    void Progress(const ProgressEvent& event) override;

    // The command's side.
    void SetInternalTest(bool checked) { internalTest_ = checked; }
    // The bar back at 0, as the dialog's after every update: a last
    // "progress" event of the stage "done".
    void Finished();
    const std::string& Device() const { return device_; }

private:
    void Emit(nlohmann::json event);

    ICliOutput& output_;
    const std::string device_;
    int position_ = 0;  // the dialog's bar, 0..100 as its widget keeps it
    bool internalTest_ = false;
    std::string stage_;
    int percent_ = 0;
    std::u16string pending_;  // a text shown before the first stage
};

// The stage's name in the command's events: "device-info", "catalogue",
// "part-one", "part-two", "parameters" or "log".
std::string StageName(TaskStage stage);

}  // namespace torvik::cli
