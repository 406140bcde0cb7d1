// A build with a firmware key, as the dialog's user meets it: choosing an
// older version than the interface runs asks a Yes/No question, No by
// default, while the dialog's thread keeps running; only Yes writes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "app/core/ControlIds.h"
#include "app/qt/TorvikUpdateToolDlg.h"
#include "platform/Beep.h"
#include "simulator/DriverRecorder.h"
#include "simulator/SimulatedInterface.h"
#include "tests/support/OlderVersionAnswers.h"
#include "tests/support/TraceCapture.h"
#include "tests/workflows/ReferenceServer.h"
#include "tests/workflows/SignedSamples.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::test {
namespace {

// Only so that a broken dialog cannot hang the test; each wait ends on what it waits for.
constexpr int kGuardMs = 60000;

// Each parameter sets how the question is answered and whether the older version should end up
// written.
class OlderVersionQuestion : public ::testing::TestWithParam<OlderVersionAnswerCase> {};

// Runs the whole path from the button click through the question to the simulated device. Nothing
// except the answer differs between cases.
TEST_P(OlderVersionQuestion, OnlyYesWritesTheOlderVersion) {
    const OlderVersionAnswerCase& c = GetParam();
    CTraceCapture trace;
    CVirtualClock clock;
    CSimulatedInterface device(clock);
    // The interface runs V2.11, so V2.01 from the signed catalogue counts as older.
    device.SetFirmwareVersion("V2.11");
    device.SetHardwareVersion("HW-A3");
    // The workflows get the recorder rather than the device, so every command code they send is
    // kept for the checks at the end.
    CDriverRecorder recorder(device);
    CRecordingBeep beep;
    const auto served = StartReferenceServer(LoadSignedSamples().vendor);
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = served->Port();

    CTorvikUpdateToolDlg dialog(clock, [&](IDialogControls& controls) {
        return std::make_unique<CUpdateWorkflows>(controls, recorder, clock, beep, settings, TestFirmwareTrust(),
                                                  BuiltLatencyTimerMs());
    });
    auto* list = qobject_cast<QComboBox*>(dialog.Control(IdVersionList));
    auto* update = qobject_cast<QPushButton*>(dialog.Control(IdStartUpdate));
    auto* status = qobject_cast<QLabel*>(dialog.Control(IdStatusLine));
    ASSERT_TRUE(list && update && status);
    dialog.show();
    // Waits for the catalogue loaded when the dialog opens, so the list holds the signed versions
    // before one is chosen.
    ASSERT_TRUE(dialog.WaitForIdle(kGuardMs));
    const int older = list->findText("V2.01");
    ASSERT_GE(older, 0) << "the signed catalogue was not shown";
    list->setCurrentIndex(older);

    // The box runs its own event loop on the dialog's thread: it is looked
    // at and answered from timers, which only fire while that thread runs.
    struct Seen {
        bool asked = false;
        QString text;
        QStringList buttons;
        bool noByDefault = false;
        bool modal = false;
        bool workerWaits = false;
    } seen;
    // The box only appears after the click has started the update, so a timer keeps looking for
    // it. A timer fires only while the box's own event loop runs the dialog's thread.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = dialog.findChild<QMessageBox*>();
        if (box == nullptr || !box->isVisible()) return;
        // Stops at once so the box is inspected and answered exactly once.
        poll.stop();
        seen.asked = true;
        seen.text = box->text();
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        // Sorting makes the comparison independent of the order the platform lays out the buttons.
        seen.buttons.sort();
        // The second operand keeps a box without a No button from passing, since a null default
        // would otherwise equal a null No button.
        seen.noByDefault = box->defaultButton() == box->button(QMessageBox::No) && box->button(QMessageBox::No);
        seen.modal = QApplication::activeModalWidget() == box;
        // The update still running here means the worker is waiting on the answer.
        seen.workerWaits = dialog.UpdateRunning();
        // Answering from a later event lets this inspection finish first. The box is the timer's
        // context, so the answer is dropped if the box is already gone.
        QTimer::singleShot(0, box, [box, answer = c.answer] {
            switch (answer) {
                case OlderVersionAnswer::No:
                    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
                    break;
                case OlderVersionAnswer::Yes:
                    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                    break;
                case OlderVersionAnswer::EnterOnTheDefault: {
                    // Where the keyboard is: the box's focused button, or the box.
                    QWidget* focused = box->focusWidget();
                    QTest::keyClick(focused != nullptr ? focused : box, Qt::Key_Return);
                    break;
                }
            }
        });
    });
    poll.start();
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.asked; }, kGuardMs)) << "no question";
    EXPECT_EQ(seen.text, QString::fromUtf8("所选版本 V2.01 比设备当前固件 V2.11 旧，确定要写入旧版本吗？"));
    EXPECT_EQ(seen.buttons, (QStringList{QString::fromUtf8("否"), QString::fromUtf8("是")}));
    EXPECT_TRUE(seen.noByDefault);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.workerWaits);
    // After the answer the task has to end one way or the other before the device and trace are
    // checked.
    ASSERT_TRUE(dialog.WaitForIdle(kGuardMs));

    const auto codes = recorder.CommandCodes();
    const auto count = [&](int code) { return std::count(codes.begin(), codes.end(), code); };
    const auto refusals = [&] {
        const auto lines = trace.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line == "Firmware refused: security version 1 below the installed V2.11's 4";
        });
    };
    // On Yes the older firmware is written and the refusal trace line never appears.
    if (c.written) {
        EXPECT_EQ(device.FirmwareVersion(), "V2.01");
        EXPECT_EQ(device.ProgramRuns().size(), 3u);
        EXPECT_EQ(refusals(), 0);
        EXPECT_TRUE(status->text().startsWith(QString::fromUtf8("更新成功. ("))) << status->text().toStdString();
    } else {
        // On No, none of these command codes was sent, the firmware is unchanged, and the refusal
        // is traced once.
        for (const int written : {0xA0, 0xA4, 0xA5, 0xA6, 0xAB}) EXPECT_EQ(count(written), 0) << std::hex << written;
        EXPECT_TRUE(device.ProgramRuns().empty());
        EXPECT_EQ(device.FirmwareVersion(), "V2.11");
        EXPECT_EQ(refusals(), 1);
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^更新失败\\. \\(\\d+ 分 \\d+ 秒\\) $"))
                        .match(status->text())
                        .hasMatch())
            << status->text().toStdString();
    }
    // Either way, the update button is enabled again once the task ends.
    EXPECT_TRUE(update->isEnabled());
}

// OlderVersionAnswerName gives each instance the name of its answer.
INSTANTIATE_TEST_SUITE_P(Answers, OlderVersionQuestion, ::testing::ValuesIn(kOlderVersionAnswers),
                         OlderVersionAnswerName);

}  // namespace
}  // namespace torvik::test
