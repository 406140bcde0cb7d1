#pragma once
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "app/qt/TorvikUpdateToolDlg.h"
#include "platform/Clock.h"
#include "tests/app/qt/RecordingTaskSet.h"

namespace torvik::test {

// Runs `work` on a thread of its own while the GUI thread keeps handling
// events, as a task's worker would.
template <typename Work>
void RunOnWorker(Work work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done.store(true);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
}

// A dialog over recording tasks. The gate is opened and the tasks drained
// before the dialog goes, so no worker outlives it.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override { Create(clock_); }

    void TearDown() override {
        if (dialog_) {
            log_.gate.Open();
            EXPECT_TRUE(dialog_->WaitForIdle(10000));
            dialog_.reset();
        }
    }

    void Create(IClock& clock) {
        dialog_ = std::make_unique<CTorvikUpdateToolDlg>(clock, CRecordingTaskSet::Factory(log_));
    }

    // Shows the dialog (which opens it) and lets the catalogue task end.
    void OpenAndSettle() {
        dialog_->show();
        ASSERT_TRUE(dialog_->WaitForIdle(10000));
    }

    template <typename Widget>
    Widget* Get(int id) {
        auto* widget = qobject_cast<Widget*>(dialog_->Control(id));
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }

    CVirtualClock clock_;
    CTaskLog log_;
    std::unique_ptr<CTorvikUpdateToolDlg> dialog_;
};

}  // namespace torvik::test
