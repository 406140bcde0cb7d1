// The catalogue through the link model: while the version list's reply is
// held on a slow link, the dialog handles its events and shows what has
// arrived; the list fills in from the reply once it comes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/core/ControlIds.h"
#include "app/qt/TorvikUpdateToolDlg.h"
#include "link_model/ShapedRelay.h"
#include "platform/Beep.h"
#include "simulator/SimulatedInterface.h"
#include "tests/workflows/ReferenceServer.h"
#include "tests/workflows/TestRepository.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::test {
namespace {

// Only so that a broken dialog cannot hang the test; each wait ends on what it waits for.
constexpr int kGuardMs = 20000;
// The catalogue's connections: the information text, then the version list.
constexpr std::size_t kVersionList = 2;

TEST(CatalogueOverLink, TheDialogStaysResponsiveAndTheListFillsOnceItsReplyIsIn) {
    CVirtualClock clock;
    CSimulatedInterface device(clock);
    CRecordingBeep beep;
    const auto served = StartReferenceServer(
        MakeRepository({MakeVersion({.name = "V3.01"}), MakeVersion({.name = "V3.00"}, 2)}, "Latest: V3.01\r\n"));
    // A slow link, and the list's reply held there from its start.
    LinkSettings link;
    link.bitsPerSecond = 256000;
    CShapedRelay relay("127.0.0.1", served->Port(), link);
    ASSERT_TRUE(relay.Listening()) << relay.Error();
    relay.HoldReply(kVersionList, 0);
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = relay.Port();

    CTorvikUpdateToolDlg dialog(clock, [&](IDialogControls& controls) {
        return std::make_unique<CUpdateWorkflows>(controls, device, clock, beep, settings, FirmwareTrust{},
                                                  BuiltLatencyTimerMs());
    });
    // A failing check leaves no worker waiting on a held reply: the relay goes first.
    struct StopRelayFirst {
        CShapedRelay& relay;
        ~StopRelayFirst() { relay.Stop(); }
    } stopRelayFirst{relay};
    auto* info = qobject_cast<QPlainTextEdit*>(dialog.Control(IdVersionInfo));
    auto* list = qobject_cast<QComboBox*>(dialog.Control(IdVersionList));
    auto* refresh = qobject_cast<QPushButton*>(dialog.Control(IdRefresh));
    ASSERT_TRUE(info && list && refresh);
    dialog.show();

    // The list's request is out and its reply held: the information text is
    // shown, the list is empty, the controls wait for the task, and the
    // dialog's thread still runs what is posted to it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto seen = relay.Connections();
            return seen.size() >= kVersionList && seen[kVersionList - 1].requestAt.has_value();
        },
        kGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->toPlainText().contains("Latest: V3.01"); }, kGuardMs));
    bool posted = false;
    QTimer::singleShot(0, &dialog, [&] { posted = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted; }, kGuardMs));
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(refresh->isEnabled());

    relay.ReleaseReply(kVersionList);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, kGuardMs));
    EXPECT_EQ(list->itemText(0), "V3.01");
    EXPECT_EQ(list->itemText(1), "V3.00");
    ASSERT_TRUE(dialog.WaitForIdle(kGuardMs));
    EXPECT_EQ(list->currentText(), "V3.01");
    EXPECT_TRUE(refresh->isEnabled());
}

}  // namespace
}  // namespace torvik::test
