// The control operations as the workflows use them: from a worker thread,
// carried over to the GUI thread.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/ControlIds.h"
#include "app/qt/GuiThreadCall.h"
#include "tests/app/qt/DialogFixture.h"
#include "workflows/ElapsedTime.h"

namespace torvik::test {
namespace {

using ControlOperationsTest = DialogFixture;

// One row: the flag passed last, how many versions are appended before it, and whether the version
// list and Start Update should then be enabled.
struct EnablingCase {
    bool enable;
    int versions;
    bool listAndStartEnabled;
};

class EnablingRuleTest : public DialogFixture, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(EnablingRuleTest, ActionControlsFollowTheFlagAndTheListFollowsItsItems) {
    OpenAndSettle();
    const EnablingCase c = GetParam();
    RunOnWorker([&] {
        // The controls start in the opposite state, so a SetControlsEnabled call that did nothing
        // would be seen.
        dialog_->SetControlsEnabled(!c.enable);  // start from the other state
        for (int i = 0; i < c.versions; ++i)
            dialog_->AppendVersion(u"V1.0." + std::u16string(1, u'0' + static_cast<char16_t>(i)));
        dialog_->SetControlsEnabled(c.enable);
    });
    for (const int id : {IdRefresh, IdReadDeviceInfo, IdInternalTest, IdGetLog}) {
        EXPECT_EQ(dialog_->Control(id)->isEnabled(), c.enable) << id;
    }
    // The list and the start button need both the flag and at least one item. Of the four rows,
    // only {true, 3} leaves them enabled.
    EXPECT_EQ(dialog_->Control(IdVersionList)->isEnabled(), c.listAndStartEnabled);
    EXPECT_EQ(dialog_->Control(IdStartUpdate)->isEnabled(), c.listAndStartEnabled);
    // These stay disabled in all four rows, whatever the flag says.
    for (const int id : {IdFontLibrary, IdDtc, IdParameters}) {
        EXPECT_FALSE(dialog_->Control(id)->isEnabled()) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnablingRuleTest,
                         ::testing::Values(EnablingCase{true, 0, false}, EnablingCase{true, 3, true},
                                           EnablingCase{false, 0, false}, EnablingCase{false, 3, false}));

TEST_F(ControlOperationsTest, WorkerCallsReachTheWidgetsOnTheGuiThread) {
    OpenAndSettle();
    Get<QCheckBox>(IdInternalTest)->setChecked(true);
    // Filled in on the worker and read after RunOnWorker has joined it; the join orders those
    // writes before the checks.
    struct Read {
        int count = 0;
        std::u16string selected;
        int progress = 0;
        bool internalTest = false;
    } read;
    RunOnWorker([&] {
        dialog_->ShowStatus(u"正在获取版本信息...");
        dialog_->SetVersionInfoText(u"最新版本 V2.0.1\r\n修正了若干问题");
        dialog_->SetDeviceInfoText(u"序列号: 9800123456\r\n固件版本: V1.9.0");
        dialog_->ClearVersions();
        dialog_->AppendVersion(u"V2.0.1");
        dialog_->AppendVersion(u"V2.0.0");
        dialog_->AppendVersion(u"V1.9.8");
        // Index 1 is the second item appended after the clear, V2.0.0, which is what the check on
        // `selected` expects.
        dialog_->SelectVersion(1);
        dialog_->SetProgress(42);
        // The getters are called on the worker. The test checks that they return what the GUI
        // thread's widgets hold.
        read.count = dialog_->VersionCount();
        read.selected = dialog_->VersionText();
        read.progress = dialog_->Progress();
        read.internalTest = dialog_->InternalTestChecked();
    });
    EXPECT_EQ(Get<QLabel>(IdStatusLine)->text(), QStringLiteral("正在获取版本信息..."));
    // The \r\n passed in comes back as a plain '\n', and the device text becomes two blocks.
    EXPECT_EQ(Get<QPlainTextEdit>(IdVersionInfo)->toPlainText(), QStringLiteral("最新版本 V2.0.1\n修正了若干问题"));
    EXPECT_EQ(Get<QPlainTextEdit>(IdDeviceInfo)->blockCount(), 2);
    EXPECT_EQ(read.count, 3);
    EXPECT_EQ(read.selected, u"V2.0.0");
    EXPECT_EQ(read.progress, 42);
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 42);
    EXPECT_TRUE(read.internalTest);

    RunOnWorker([&] {
        dialog_->ClearVersions();
        read.count = dialog_->VersionCount();
        read.selected = dialog_->VersionText();
    });
    EXPECT_EQ(read.count, 0);
    // Once the list is empty, nothing is selected and VersionText gives an empty string.
    EXPECT_EQ(read.selected, u"");
}

// A virtual clock that, at every sleep, notes the bar and the status line as
// they stand and then blanks the status line, so a step that does not show
// the text again is seen.
class CStepClock final : public IClock {
public:
    // What one Sleep saw: its length, the bar value and status text at that moment, and whether
    // the caller was the GUI thread.
    struct Step {
        std::uint32_t milliseconds;
        int progress;
        QString status;
        bool onGuiThread;
    };

    std::uint32_t TickCount() override { return virtual_.TickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        // The thread is noted here, before the call is carried over, so it records the caller's
        // thread rather than the GUI thread.
        Step step{milliseconds, 0, QString(), QThread::currentThread() == qApp->thread()};
        // `step` is captured by reference and pushed right after this call, so the lambda's writes
        // must be finished by the time CallOnThreadOf returns.
        CallOnThreadOf(*dialog, [&] {
            step.progress = qobject_cast<QProgressBar*>(dialog->Control(IdProgressBar))->value();
            auto* status = qobject_cast<QLabel*>(dialog->Control(IdStatusLine));
            step.status = status->text();
            // Blanking the status means the next Sleep sees the text only if the step showed it
            // again.
            status->clear();
        });
        {
            // Sleep runs on the worker while Steps is called from the test thread, so both go
            // through this mutex.
            std::lock_guard lock(mutex_);
            steps_.push_back(step);
        }
        // Only virtual time moves forward; there is no real wait, and TickCount grows by exactly
        // `milliseconds`.
        virtual_.Advance(milliseconds);
    }
    std::vector<Step> Steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }

    // Dereferenced without a check in Sleep, so it must be set before any task sleeps;
    // ShowFailureTest's SetUp does this right after Create.
    CTorvikUpdateToolDlg* dialog = nullptr;

private:
    CVirtualClock virtual_{0};
    std::mutex mutex_;
    std::vector<Step> steps_;
};

class ShowFailureTest : public DialogFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // Stands in for the base SetUp, building the dialog on the step clock instead of the
        // fixture's clock_.
        Create(stepClock_);
        stepClock_.dialog = dialog_.get();
    }
    CStepClock stepClock_;
};

TEST_P(ShowFailureTest, RunsTheBarBackFromWhereItStandsShowingTheTextAtEveryStep) {
    const int start = GetParam();
    const std::u16string failure = u"获取设备信息失败.(3)";
    OpenAndSettle();
    log_.body = [&](const std::string& task, IDialogControls& controls) {
        if (task != "DeviceInfo") return;
        controls.SetProgress(start);
        controls.ShowFailure(failure);
    };
    QTest::mouseClick(Get<QPushButton>(IdReadDeviceInfo), Qt::LeftButton);
    ASSERT_TRUE(dialog_->WaitForIdle(10000));

    const std::vector<CStepClock::Step> steps = stepClock_.Steps();
    // One sleep per bar position from start down to 0. For 37 that is 38 steps, for 0 a single
    // step, for 100 it is 101.
    ASSERT_EQ(steps.size(), static_cast<size_t>(start + 1));
    const QString text = QString::fromStdU16String(failure);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].milliseconds, 5u);
        EXPECT_FALSE(steps[i].onGuiThread);
        EXPECT_EQ(steps[i].status, text);  // shown first, then again after every step
        // Before step i the bar stands where step i-1 put it: n, n, n-1, ..., 1.
        EXPECT_EQ(steps[i].progress, i == 0 ? start : start - static_cast<int>(i) + 1);
    }
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 0);
    EXPECT_EQ(Get<QLabel>(IdStatusLine)->text(), text);
    // Every step is 5 ms, so for start 37 the clock stands at 5 × 38 = 190.
    EXPECT_EQ(stepClock_.TickCount(), 5u * static_cast<std::uint32_t>(start + 1));
}

INSTANTIATE_TEST_SUITE_P(BarPositions, ShowFailureTest, ::testing::Values(37, 0, 100));

// One row: the tick count to start from, how long to sleep, and the minutes and seconds expected.
struct ElapsedCase {
    std::uint32_t start;
    std::uint32_t milliseconds;
    std::uint32_t minutes;
    std::uint32_t seconds;
};

class ElapsedTimeTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTimeTest, MinutesAndSecondsOfATickDifference) {
    const ElapsedCase c = GetParam();
    CVirtualClock clock(c.start);
    const std::uint32_t startTick = clock.TickCount();
    clock.Sleep(c.milliseconds);
    const ElapsedTime elapsed = ElapsedBetween(startTick, clock.TickCount());
    EXPECT_EQ(elapsed.minutes, c.minutes);
    EXPECT_EQ(elapsed.seconds, c.seconds);
}

// 125000 ms is 2 min 5 s. 61500 gives 1:01 because the half second is dropped, and 59999 gives
// 0:59 for the same reason. 3600000 stays 60 minutes rather than rolling into hours. In the last
// row, 0xFFFF0000 + 125000 wraps to 59464, below the start tick, yet the answer is still 2:05.
INSTANTIATE_TEST_SUITE_P(Cases, ElapsedTimeTest,
                         ::testing::Values(ElapsedCase{1000, 125000, 2, 5}, ElapsedCase{1000, 61500, 1, 1},
                                           ElapsedCase{1000, 59999, 0, 59}, ElapsedCase{1000, 999, 0, 0},
                                           ElapsedCase{1000, 3600000, 60, 0},
                                           // the tick count wraps past 2^32 during the task
                                           ElapsedCase{0xFFFF0000u, 125000, 2, 5}));

}  // namespace
}  // namespace torvik::test
