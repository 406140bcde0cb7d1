#pragma once
#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/core/ControlIds.h"
#include "app/core/DialogActions.h"
#include "platform/Clock.h"
#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace torvik {

class CSleepInhibitor;
class CTaskRunner;

// The tool's one window. Its control operations may be called from any
// thread: from a worker they are carried over to the GUI thread, which runs
// them while the worker waits.
class CTorvikUpdateToolDlg final : public QDialog, public IDialogControls {
    Q_OBJECT

public:
    using TaskSetFactory = std::function<std::unique_ptr<ITaskSet>(IDialogControls&)>;

    CTorvikUpdateToolDlg(IClock& clock, TaskSetFactory makeTasks, QWidget* parent = nullptr);
    ~CTorvikUpdateToolDlg() override;

    // Opening: icons, title, texts, fonts, then the catalogue task. Runs once;
    // showing the dialog runs it when nobody has yet.
    bool OnInitDialog();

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

    // Click handlers. Each returns at once; a click while a task runs starts
    // nothing.
    void OnClickedReadDeviceInfo();  // 1005
    void OnClickedRefresh();         // 1012
    void OnClickedStartUpdate();     // 1001
    void OnClickedFontLibrary();     // 1018
    void OnClickedDtc();             // 1019
    void OnClickedParameters();      // 1020
    void OnClickedGetLog();          // 1006

    bool TaskRunning() const;
    bool UpdateRunning() const;  // a firmware update task runs
    // Handles events until no task runs; false if one still runs after
    // `timeoutMs` milliseconds.
    bool WaitForIdle(int timeoutMs);

    // The control with id `id` (its objectName), or null.
    QWidget* Control(int id) const;

    static QString WindowTitle();  // "Torvik 在线升级工具 V1.1.6" and five blanks

protected:
    void done(int result) override;  // OK, Cancel, Esc and the close box end here
    void showEvent(QShowEvent* event) override;

private:
    bool StartTask(TaskStart start, bool fromEnabledControl = false);
    void OnClicked(int id);
    bool ConfirmCloseDuringUpdate();
    void ConnectClickHandlers();

    IClock& clock_;
    QIcon icon_;  // icon 128
    std::unique_ptr<ITaskSet> tasks_;
    CSleepInhibitor* inhibitor_;  // child object
    CTaskRunner* runner_;         // child object
    bool opened_ = false;

    // CControls the workers use, owned by the dialog as their parent.
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* versionInfo_ = nullptr;
    QPlainTextEdit* deviceInfo_ = nullptr;
    QComboBox* versions_ = nullptr;
    QCheckBox* internalTest_ = nullptr;
};

}  // namespace torvik
