// The program's end: closing the dialog ends the process at once, also while a
// worker is busy on the dialog's controls. Each case runs the whole
// application in a child process, since a process holds one QApplication.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/qt/TorvikUpdateToolApp.h"
#include "platform/Clock.h"

namespace torvik::test {
namespace {

// Tasks that keep calling into the dialog for up to 20 s, so that when the
// dialog closes the worker is (almost surely) waiting in a control call.
class CBusyTasks final : public ITaskSet {
public:
    CBusyTasks(IDialogControls& controls, bool busyCatalogue) : controls_(controls), busyCatalogue_(busyCatalogue) {}

    CatalogueOutcome CatalogueTask() override {
        controls_.SetControlsEnabled(false);
        controls_.AppendVersion(u"V2.0.1");
        if (busyCatalogue_) {
            StayBusy();
        }
        controls_.SetControlsEnabled(true);
        return {};
    }
    UpdateOutcome UpdateTask(const UpdateChoice&) override {
        StayBusy();
        return {};
    }
    DeviceInfoOutcome DeviceInfoTask() override { return {}; }
    LogOutcome LogTask() override { return {}; }

private:
    void StayBusy() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            controls_.ShowStatus(u"正在更新...");
            controls_.SetProgress(controls_.Progress() == 50 ? 51 : 50);
        }
    }

    IDialogControls& controls_;
    bool busyCatalogue_;
};

enum class Scenario { Idle, BusyCatalogue, BusyUpdateConfirmed };

CTorvikUpdateToolDlg* FindDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CTorvikUpdateToolDlg*>(widget)) return dialog;
    }
    return nullptr;
}

// Runs the application and ends with 7 when start-up returned false with the
// settings key named as it should be, 8 otherwise; exit status 0 can only come
// from the application ending the process itself.
[[noreturn]] void RunApplication(Scenario scenario) {
    int argc = 1;
    char name[] = "app_exit_tests";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CTorvikUpdateToolApp app(argc, argv);
    CVirtualClock clock;

    QTimer::singleShot(100, &app, [scenario] {
        CTorvikUpdateToolDlg* dialog = FindDialog();
        if (dialog == nullptr) std::_Exit(9);
        if (scenario == Scenario::BusyUpdateConfirmed) {
            if (!dialog->WaitForIdle(5000)) std::_Exit(10);
            dialog->OnClickedStartUpdate();
            if (!dialog->UpdateRunning()) std::_Exit(11);
            QTimer::singleShot(50, dialog, [dialog] {
                auto* box = dialog->findChild<QMessageBox*>();
                if (box == nullptr) std::_Exit(12);
                box->button(QMessageBox::Yes)->click();
            });
        } else if (scenario == Scenario::Idle) {
            if (!dialog->WaitForIdle(5000)) std::_Exit(10);
        }
        dialog->reject();
    });

    const bool result = app.InitInstance(clock, [scenario](IDialogControls& controls) {
        return std::make_unique<CBusyTasks>(controls, scenario == Scenario::BusyCatalogue);
    });
    const bool keyNamed = QCoreApplication::organizationName() == QStringLiteral("应用程序向导生成的本地应用程序");
    std::_Exit(!result && keyNamed ? 7 : 8);
}

class AppExitTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AppExitTest, ClosingWhileIdleReturnsFromStartUp) {
    EXPECT_EXIT(RunApplication(Scenario::Idle), ::testing::ExitedWithCode(7), "");
}

TEST_F(AppExitTest, ClosingWhileAWorkerIsBusyOnTheControlsEndsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(RunApplication(Scenario::BusyCatalogue), ::testing::ExitedWithCode(0), "");
    // Far less than the worker's 20 s: nothing waited for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(AppExitTest, ConfirmedCloseDuringAnUpdateEndsAtOnce) {
    EXPECT_EXIT(RunApplication(Scenario::BusyUpdateConfirmed), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace torvik::test
