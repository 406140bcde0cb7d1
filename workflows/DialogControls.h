#pragma once
#include <string>

namespace torvik {

// The main dialog's control operations that the workflows use. Callable from
// any thread; an implementation carries each call over to the GUI thread.
class IDialogControls {
public:
    virtual ~IDialogControls() = default;

    // Action controls 1012, 1005, 1017, 1006, then 1013 and 1001 (these two
    // only while enabling with a non-empty version list).
    virtual void SetControlsEnabled(bool enable) = 0;
    virtual void ShowStatus(const std::u16string& text) = 0;  // status line 1002
    // Shows `text` and runs the progress bar back to 0, 5 ms a step.
    virtual void ShowFailure(const std::u16string& text) = 0;

    virtual void SetProgress(int position) = 0;  // progress bar 1000, 0..100
    virtual int Progress() = 0;

    virtual void SetVersionInfoText(const std::u16string& text) = 0;  // box 1003
    virtual void SetDeviceInfoText(const std::u16string& text) = 0;   // box 1016

    // Version list 1013.
    virtual void ClearVersions() = 0;
    virtual void AppendVersion(const std::u16string& text) = 0;
    virtual void SelectVersion(int index) = 0;
    virtual int VersionCount() = 0;

    virtual bool InternalTestChecked() = 0;  // check box 1017

    // A signed build's question before it writes a version older than the
    // installed one; true: Yes. The dialogs ask with No as the default;
    // controls that cannot ask say No.
    virtual bool ConfirmOlderVersion(const std::u16string& question) {
        static_cast<void>(question);
        return false;
    }
};

}  // namespace torvik
