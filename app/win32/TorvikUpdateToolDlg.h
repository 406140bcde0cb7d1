#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DialogActions.h"
#include "app/core/TaskStarter.h"
#include "app/win32/ExecutionState.h"
#include "platform/Clock.h"
#include "platform/windows/NativeHandles.h"
#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"

namespace torvik {

// The tool's one window as a native dialog. Its control operations may be
// called from any thread: each is a message to a control, which Win32 runs on
// the dialog's thread while the caller waits. The dialog's thread never waits
// for a worker, so those messages cannot deadlock.
class CTorvikUpdateToolDlg final : public IDialogControls {
public:
    using TaskSetFactory = std::function<std::unique_ptr<ITaskSet>(IDialogControls&)>;

    CTorvikUpdateToolDlg(HINSTANCE instance, IClock& clock, TaskSetFactory makeTasks,
                         CExecutionStateHold::Setter executionState = &::SetThreadExecutionState);
    ~CTorvikUpdateToolDlg() override;
    CTorvikUpdateToolDlg(const CTorvikUpdateToolDlg&) = delete;
    CTorvikUpdateToolDlg& operator=(const CTorvikUpdateToolDlg&) = delete;

    // Runs the dialog modally; returns when it has closed.
    INT_PTR DoModal();
    // Creates the dialog modeless on the calling thread, for tests that pump
    // its messages themselves. Null on failure.
    HWND Create();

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
    // Asked from the worker; a Yes/No box on the dialog's thread, No by default.
    bool ConfirmOlderVersion(const std::u16string& question) override;

    // The version list's text: its selected entry, which an update button
    // takes along when clicked.
    std::u16string VersionText();

    bool TaskRunning() const { return starter_.Running(); }
    bool UpdateRunning() const { return starter_.UpdateRunning(); }
    bool KeepingAwake() const { return awake_.Held(); }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnCommand(int id);
    void OnPaintMinimised();
    void StartTask(TaskStart start, bool fromEnabledControl);
    bool ConfirmCloseDuringUpdate();
    LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetText(int id, const std::u16string& text);

    HINSTANCE instance_;
    IClock& clock_;
    TaskSetFactory makeTasks_;
    std::unique_ptr<ITaskSet> tasks_;
    std::atomic<HWND> window_{nullptr};  // read by workers; a gone window fails their calls
    bool modal_ = false;
    HICON icon_;  // icon 128, shared: never destroyed
    UniqueFont versionFont_;
    std::vector<std::uint8_t> template_;
    CExecutionStateHold awake_;
    CTaskStarter starter_;
};

}  // namespace torvik
