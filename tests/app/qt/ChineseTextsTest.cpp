// What the toolkit itself would show in English (the close confirmation's
// buttons, the read-only boxes' right-click menus) is Chinese whatever the
// user's locale.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>

#include "app/core/ControlIds.h"
#include "tests/app/qt/DialogFixture.h"

namespace torvik::test {
namespace {

// True when the text holds any ASCII letter A to Z or a to z; letters outside that range are not
// caught, so this only finds text left in plain English.
bool HasLatinLetter(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))); }

class ChineseTextsTest : public DialogFixture {
protected:
    void SetUp() override {
        // The toolkit picks its texts by the default locale; the user's may be C or English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The base SetUp builds the dialog, so it runs only after the default locale has been set
        // to English; built the other way round, the dialog would take whatever locale was default
        // before.
        DialogFixture::SetUp();
        // The catalogue task that runs on opening leaves one selected version in the list, so
        // Start Update can be enabled once the dialog settles; the first test clicks it.
        log_.body = [](const std::string& task, IDialogControls& controls) {
            if (task != "Catalogue") return;
            controls.ClearVersions();
            controls.AppendVersion(u"V2.0.1");
            controls.SelectVersion(0);
        };
    }
    void TearDown() override {
        DialogFixture::TearDown();
        // The locale is put back to C only after the base TearDown has drained the workers, so
        // later tests in the process do not inherit the English default.
        QLocale::setDefault(QLocale::c());
    }

    struct MenuSeen {
        QStringList entries;
        QStringList enabled;
    };

    // Right-clicks `edit`, notes the menu that pops up, picks its entry
    // `choice` (if any) and closes it. Works whether the menu runs its own
    // event loop or not.
    static MenuSeen RightClick(QPlainTextEdit& edit, const QString& choice = {}) {
        MenuSeen seen;
        // The timer is queued before the event is sent. It fires inside the menu's own loop if the
        // menu blocks, or in processEvents below if it does not. With no active popup, `seen`
        // stays empty and the caller's checks fail.
        QTimer::singleShot(0, &edit, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                seen.entries << action->text();
                if (action->isEnabled()) seen.enabled << action->text();
                // Entries are triggered while the list is still being read. An empty `choice`
                // matches no entry, because separators are skipped.
                if (action->text() == choice) action->trigger();
            }
            // Closing the menu ends its loop, so sendEvent returns.
            menu->close();
        });
        const QPoint at(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit.viewport()->mapToGlobal(at));
        QApplication::sendEvent(edit.viewport(), &event);
        // This runs the queued timer when the menu did not start a loop of its own.
        QCoreApplication::processEvents();
        return seen;
    }
};

TEST_F(ChineseTextsTest, CloseConfirmationAnswersAreChinese) {
    OpenAndSettle();
    // With the gate shut, the update task stays running, so closing the dialog has to ask for
    // confirmation first.
    log_.gate.Close();
    QTest::mouseClick(Get<QPushButton>(IdStartUpdate), Qt::LeftButton);
    ASSERT_TRUE(dialog_->UpdateRunning());

    QStringList answers;
    // reject() opens a modal box, so this timer fires inside that box's loop and reads the box
    // while it is open.
    QTimer::singleShot(0, dialog_.get(), [&] {
        auto* box = dialog_->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        for (const QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
            if (button->isVisible()) answers << button->text();
        }
        // Answering No lets reject() return with the dialog still open, which the last check
        // relies on.
        box->button(QMessageBox::No)->click();
    });
    dialog_->reject();
    // The buttons are sorted so the order the style lays them out in does not matter.
    answers.sort();
    EXPECT_EQ(answers, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    for (const QString& text : answers) EXPECT_FALSE(HasLatinLetter(text)) << text.toStdString();
    EXPECT_TRUE(dialog_->isVisible());  // "否" still means no
}

TEST_F(ChineseTextsTest, ReadOnlyBoxMenusAreChineseAndWork) {
    OpenAndSettle();
    dialog_->SetVersionInfoText(u"最新版本：V2.11\r\n发布日期：2026-11-30");
    dialog_->SetDeviceInfoText(u"序列号：\r\nTV20240001");
    const QString copy = QStringLiteral("复制");
    const QString selectAll = QStringLiteral("全选");
    for (const int id : {IdVersionInfo, IdDeviceInfo}) {
        SCOPED_TRACE(id);
        auto* edit = Get<QPlainTextEdit>(id);
        // Moving the cursor to the start leaves nothing selected, so the first menu must show Copy
        // disabled.
        edit->moveCursor(QTextCursor::Start);

        MenuSeen seen = RightClick(*edit, selectAll);
        EXPECT_EQ(seen.entries, (QStringList{copy, selectAll}));
        for (const QString& text : seen.entries) EXPECT_FALSE(HasLatinLetter(text)) << text.toStdString();
        EXPECT_EQ(seen.enabled, QStringList{selectAll}) << "nothing to copy before a selection";
        // Between blocks, selectedText puts U+2029 where toPlainText has '\n'. Each \r\n in the
        // text above became a block break, so the two only compare equal after the replace.
        EXPECT_EQ(edit->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'), edit->toPlainText());

        // The clipboard is emptied first, so the next check passes only if Copy wrote the text.
        QApplication::clipboard()->clear();
        // The selection made by the first menu's Select All is still there, so both entries are
        // enabled this time.
        seen = RightClick(*edit, copy);
        EXPECT_EQ(seen.enabled, (QStringList{copy, selectAll}));
        EXPECT_EQ(QApplication::clipboard()->text(), edit->toPlainText());
    }
}

}  // namespace
}  // namespace torvik::test
