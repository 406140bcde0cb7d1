// Which button starts which task, and how the dialogs start a task whatever
// their toolkit: one at a time, the action controls off before the worker
// runs, a click as a task ends held rather than lost, the computer kept
// awake while an update runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ControlIds.h"
#include "app/core/DialogActions.h"
#include "app/core/TaskStarter.h"
#include "platform/Codepage.h"

namespace torvik::test {
namespace {

constexpr auto kLimit = std::chrono::seconds(10);  // real time, so a broken test fails instead of hanging

TEST(TaskForClick, EachButtonItsTaskAndEachUpdateButtonItsPartsAndTheSelectedVersion) {
    struct Case {
        int id;
        std::optional<TaskStart> start;
    };
    const ChosenVersion selected = ChooseVersion(u"V2.10");
    const Case cases[] = {
        {IdReadDeviceInfo, TaskStart{TaskKind::DeviceInfo}},
        {IdRefresh, TaskStart{TaskKind::Catalogue}},
        {IdGetLog, TaskStart{TaskKind::Log}},
        {IdStartUpdate, TaskStart{TaskKind::Update, {{true, true}, selected}}},
        {IdFontLibrary, TaskStart{TaskKind::Update, {{true, false}, selected}}},
        {IdDtc, TaskStart{TaskKind::Update, {{false, false}, selected}}},
        {IdParameters, TaskStart{TaskKind::Update, {{false, true}, selected}}},
        {IdVersionList, std::nullopt},
        {IdInternalTest, std::nullopt},
        {IdOk, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TaskForClick(c.id, u"V2.10"), c.start) << c.id;
    EXPECT_EQ(selected.wire, "V2.10");
}

TEST(TaskForClick, AVersionTheWireCannotWriteTravelsWithoutBytes) {
    OverrideWireCodepage(WireCodepage{1252, "CP1252"});
    const std::optional<TaskStart> start = TaskForClick(IdStartUpdate, u"V3中");
    OverrideWireCodepage(std::nullopt);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->update.version.text, u"V3中");
    EXPECT_FALSE(start->update.version.wire) << "the update refuses it, with its own failure";
}

// The controls as far as starting a task touches them.
class CEnablingLog final : public IDialogControls {
public:
    void SetControlsEnabled(bool enable) override {
        std::lock_guard lock(mutex_);
        states_.push_back(enable);
    }
    std::vector<bool> States() const {
        std::lock_guard lock(mutex_);
        return states_;
    }
    void ShowStatus(const std::u16string&) override {}
    void ShowFailure(const std::u16string&) override {}
    void SetProgress(int) override {}
    int Progress() override { return 0; }
    void SetVersionInfoText(const std::u16string&) override {}
    void SetDeviceInfoText(const std::u16string&) override {}
    void ClearVersions() override {}
    void AppendVersion(const std::u16string&) override {}
    void SelectVersion(int) override {}
    int VersionCount() override { return 1; }
    bool InternalTestChecked() override { return false; }

private:
    mutable std::mutex mutex_;
    std::vector<bool> states_;
};

class CSleepCount final : public ISleepHold {
public:
    void Acquire() override { ++held; }
    void Release() override { --held; }
    int held = 0;  // touched on the test's (the dialog's) thread only
};

// Tasks that note how they were started, then wait at a gate the test holds.
class CGatedTasks final : public ITaskSet {
public:
    struct Call {
        TaskKind kind;
        UpdateChoice update;
        std::vector<bool> enablingBefore;  // the controls' states when the worker began
        int runningBeside;                 // other tasks running then
    };

    explicit CGatedTasks(const CEnablingLog& controls) : controls_(controls) {}

    DeviceInfoOutcome DeviceInfoTask() override {
        Run(TaskKind::DeviceInfo, {});
        return {};
    }
    CatalogueOutcome CatalogueTask() override {
        Run(TaskKind::Catalogue, {});
        return {};
    }
    UpdateOutcome UpdateTask(const UpdateChoice& choice) override {
        Run(TaskKind::Update, choice);
        return {};
    }
    LogOutcome LogTask() override {
        Run(TaskKind::Log, {});
        return {};
    }

    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool WaitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [&] { return calls_.size() >= count; });
    }
    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void Run(TaskKind kind, const UpdateChoice& update) {
        std::unique_lock lock(mutex_);
        calls_.push_back(Call{kind, update, controls_.States(), running_});
        ++running_;
        changed_.notify_all();
        changed_.wait_for(lock, kLimit, [&] { return open_; });
        --running_;
    }

    const CEnablingLog& controls_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    int running_ = 0;
    bool open_ = true;
};

// The test's thread plays the dialog's: it clicks, and hands each worker's
// notice back to the starter.
class TaskStarterTest : public ::testing::Test {
protected:
    // A click on `id` with `version` selected, from an enabled control or not.
    bool Click(int id, bool fromEnabledControl = false, std::u16string version = u"V2.10") {
        std::optional<TaskStart> start = TaskForClick(id, std::move(version));
        if (!start) return false;
        return starter_.Start(
            tasks_, std::move(*start), [this] { Notify(); }, fromEnabledControl);
    }

    // Waits for the next worker's notice and gives it to the starter.
    bool HandOneNotice() {
        {
            std::unique_lock lock(mutex_);
            if (!noticed_.wait_for(lock, kLimit, [&] { return notices_ > handled_; })) return false;
            ++handled_;
        }
        starter_.Finished();
        return true;
    }

    CEnablingLog controls_;
    CSleepCount sleep_;
    CGatedTasks tasks_{controls_};
    CTaskStarter starter_{controls_, sleep_};

private:
    void Notify() {
        {
            std::lock_guard lock(mutex_);
            ++notices_;
        }
        noticed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable noticed_;
    int notices_ = 0;
    int handled_ = 0;
};

TEST_F(TaskStarterTest, TheControlsAreOffBeforeTheWorkerRuns) {
    ASSERT_TRUE(Click(IdReadDeviceInfo));
    ASSERT_TRUE(HandOneNotice());
    const auto calls = tasks_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].enablingBefore, std::vector<bool>{false});
    EXPECT_FALSE(starter_.Running());
}

TEST_F(TaskStarterTest, WhileATaskRunsAClickFromADisabledControlStartsNothing) {
    tasks_.Close();
    ASSERT_TRUE(Click(IdGetLog));
    ASSERT_TRUE(tasks_.WaitForCalls(1));
    for (const int id : {IdGetLog, IdStartUpdate, IdRefresh, IdReadDeviceInfo}) EXPECT_FALSE(Click(id)) << id;
    tasks_.Open();
    ASSERT_TRUE(HandOneNotice());
    ASSERT_EQ(tasks_.Calls().size(), 1u);
    EXPECT_FALSE(starter_.Running());

    // Once idle, a click starts a task again.
    ASSERT_TRUE(Click(IdReadDeviceInfo));
    ASSERT_TRUE(HandOneNotice());
    const auto calls = tasks_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].kind, TaskKind::DeviceInfo);
}

// The task enables the controls as its last step; its worker then takes a
// moment to end. A click in that moment comes from an enabled control: the
// user's, so the first one is held, with what it was clicked with, and
// started once the worker has gone.
TEST_F(TaskStarterTest, AClickAsATaskEndsIsHeldAndStartedAfterIt) {
    tasks_.Close();
    ASSERT_TRUE(Click(IdGetLog));
    ASSERT_TRUE(tasks_.WaitForCalls(1));
    EXPECT_FALSE(Click(IdParameters, true, u"V2.11"));
    EXPECT_FALSE(Click(IdRefresh, true));  // a second one is not held too
    tasks_.Open();
    ASSERT_TRUE(HandOneNotice());
    ASSERT_TRUE(HandOneNotice());

    const auto calls = tasks_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, TaskKind::Log);
    EXPECT_EQ(calls[1].kind, TaskKind::Update);
    EXPECT_EQ(calls[1].update, (UpdateChoice{{false, true}, ChooseVersion(u"V2.11")}));
    EXPECT_EQ(calls[1].runningBeside, 0) << "held, not started beside the task still ending";
    EXPECT_FALSE(starter_.Running());
}

TEST_F(TaskStarterTest, TheComputerIsKeptAwakeWhileAnUpdateRunsOnly) {
    ASSERT_TRUE(Click(IdReadDeviceInfo));
    ASSERT_TRUE(HandOneNotice());
    EXPECT_EQ(sleep_.held, 0);

    tasks_.Close();
    ASSERT_TRUE(Click(IdStartUpdate));
    ASSERT_TRUE(tasks_.WaitForCalls(2));
    EXPECT_EQ(sleep_.held, 1);
    EXPECT_TRUE(starter_.UpdateRunning());
    tasks_.Open();
    ASSERT_TRUE(HandOneNotice());
    EXPECT_EQ(sleep_.held, 0);
    EXPECT_FALSE(starter_.UpdateRunning());
}

}  // namespace
}  // namespace torvik::test
