// Starting tasks from the dialog's buttons, and closing while a task runs.
// The rules of starting (one at a time, controls off first, a click as a task
// ends held) are the core's, tested in tests/app/core.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/core/ControlIds.h"
#include "tests/app/qt/DialogFixture.h"

namespace torvik::test {
namespace {

// The catalogue fills the version list, so the update button can be used.
class TaskRunnerTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        log_.body = [](const std::string& task, IDialogControls& controls) {
            if (task != "Catalogue") return;
            controls.ClearVersions();
            controls.AppendVersion(u"V2.0.1");
            controls.AppendVersion(u"V2.0.0");
            controls.SelectVersion(0);
        };
    }

    void Click(int id) { QTest::mouseClick(Get<QPushButton>(id), Qt::LeftButton); }

    // Answers the close confirmation, once it shows, with `answer`.
    void AnswerConfirmation(QMessageBox::StandardButton answer) {
        QTimer::singleShot(0, dialog_.get(), [this, answer] {
            auto* box = dialog_->findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            confirmationShown_ = true;
            box->button(answer)->click();
        });
    }

    bool confirmationShown_ = false;
};

// Each button starts its task; an update button takes along its parts and
// the version selected when it is clicked.
TEST_F(TaskRunnerTest, EachButtonStartsItsTaskWithItsUpdateFlags) {
    OpenAndSettle();
    struct Case {
        void (CTorvikUpdateToolDlg::*handler)();
        const char* task;
        bool fontLibrary;
        bool parameters;
    };
    const Case cases[] = {
        {&CTorvikUpdateToolDlg::OnClickedStartUpdate, "Update", true, true},
        {&CTorvikUpdateToolDlg::OnClickedFontLibrary, "Update", true, false},
        {&CTorvikUpdateToolDlg::OnClickedDtc, "Update", false, false},
        {&CTorvikUpdateToolDlg::OnClickedParameters, "Update", false, true},
        {&CTorvikUpdateToolDlg::OnClickedReadDeviceInfo, "DeviceInfo", false, false},
        {&CTorvikUpdateToolDlg::OnClickedRefresh, "Catalogue", false, false},
        {&CTorvikUpdateToolDlg::OnClickedGetLog, "Log", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        // The second entry, the catalogue having selected the first.
        dialog_->SelectVersion(1);
        const size_t before = log_.Calls().size();
        (dialog_.get()->*c.handler)();
        ASSERT_TRUE(dialog_->WaitForIdle(10000));
        const auto calls = log_.Calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().task, c.task);
        if (calls.back().task == "Update") {
            EXPECT_EQ(calls.back().fontLibrary, c.fontLibrary);
            EXPECT_EQ(calls.back().parameters, c.parameters);
            EXPECT_EQ(calls.back().version, ChooseVersion(u"V2.0.0"));
        }
    }
}

TEST_F(TaskRunnerTest, ClosingDuringAnOrdinaryTaskEndsTheDialogAtOnce) {
    OpenAndSettle();
    log_.gate.Close();
    Click(IdRefresh);
    ASSERT_TRUE(dialog_->TaskRunning());
    dialog_->close();  // the close box
    EXPECT_FALSE(confirmationShown_);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog_->TaskRunning());  // not waited for
}

TEST_F(TaskRunnerTest, ClosingDuringAnUpdateAsksFirst) {
    OpenAndSettle();
    log_.gate.Close();
    Click(IdStartUpdate);
    ASSERT_TRUE(dialog_->UpdateRunning());

    AnswerConfirmation(QMessageBox::No);
    dialog_->reject();
    EXPECT_TRUE(confirmationShown_);
    EXPECT_TRUE(dialog_->isVisible());

    confirmationShown_ = false;
    AnswerConfirmation(QMessageBox::Yes);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_TRUE(confirmationShown_);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->TaskRunning());
}

TEST_F(TaskRunnerTest, DestroyingTheDialogKeepsServingAWorkerBusyOnItsControls) {
    OpenAndSettle();
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    log_.body = [&](const std::string& task, IDialogControls& controls) {
        if (task != "Log") return;
        while (!stop.load()) {
            controls.ShowStatus(u"正在读取日志");
            served.fetch_add(1);
        }
    };
    Click(IdGetLog);
    ASSERT_TRUE(dialog_->TaskRunning());
    // Fires only if the GUI thread still handles events inside the destructor.
    QTimer::singleShot(100, qApp, [&] { stop.store(true); });
    const int before = served.load();
    dialog_.reset();  // neither hangs nor frees the dialog under the worker
    EXPECT_TRUE(stop.load());
    EXPECT_GT(served.load(), before);
}

}  // namespace
}  // namespace torvik::test
