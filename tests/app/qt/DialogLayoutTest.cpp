// The dialog as the user first sees it: controls, texts, states, title, fonts,
// pictures, and what opening does before the catalogue task starts.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/core/ControlIds.h"
#include "app/qt/DialogFonts.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/GuiThreadCall.h"
#include "config/Version.h"
#include "tests/app/qt/DialogFixture.h"
#include "tests/support/ExpectedDialogLayout.h"

namespace torvik::test {
namespace {

// Picture and Label both map to QLabel, so this check cannot tell those two kinds apart.
const char* QtClassOf(SeenKind kind) {
    switch (kind) {
        case SeenKind::Button:
            return "QPushButton";
        case SeenKind::GroupBox:
            return "QGroupBox";
        case SeenKind::Label:
            return "QLabel";
        case SeenKind::ProgressBar:
            return "QProgressBar";
        case SeenKind::Picture:
            return "QLabel";
        case SeenKind::EditBox:
            return "QPlainTextEdit";
        case SeenKind::ComboBox:
            return "QComboBox";
        case SeenKind::CheckBox:
            return "QCheckBox";
    }
    // Reached only for a value none of the cases name. An empty name matches no class, so the
    // check fails.
    return "";
}

// QAbstractButton is tried first and covers both push buttons and check boxes. A combo box gives
// its current item. Kinds none of the casts fit, such as the progress bar, give an empty string.
QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    return QString();
}

// Takes a snapshot of a fixed set of nine ids, keyed by id, so comparing two whole maps reports
// every id that differs.
std::map<int, bool> EnabledStates(CTorvikUpdateToolDlg& dialog) {
    std::map<int, bool> states;
    for (const int id : {1001, 1005, 1006, 1012, 1013, 1017, 1018, 1019, 1020}) {
        states[id] = dialog.Control(id)->isEnabled();
    }
    return states;
}

using DialogLayoutTest = DialogFixture;

TEST_F(DialogLayoutTest, EveryControlHasItsIdKindPlaceTextAndVisibility) {
    // This is checked before the dialog is shown: the status line starts out empty.
    EXPECT_TRUE(Get<QLabel>(IdStatusLine)->text().isEmpty());
    OpenAndSettle();
    const DialogBaseUnits units = BaseUnitsOf(dialog_->font());
    // A zero average width would turn every converted place and size into zero, so the test stops
    // here instead.
    ASSERT_GT(units.averageCharWidth, 0);
    EXPECT_EQ(dialog_->size(), QSize(DuToPixelsX(429, units), DuToPixelsY(321, units)));

    // Template order is tab and creation order: the controls come in this order.
    std::vector<QString> childOrder;
    // children() keeps creation order. Only widgets that have an object name count, and that name
    // is the decimal id, to match QString::number below.
    for (QObject* child : dialog_->children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty()) {
            childOrder.push_back(child->objectName());
        }
    }
    std::vector<QString> expectedOrder;
    for (const ExpectedControl& e : ExpectedDialogLayout()) expectedOrder.push_back(QString::number(e.id));
    EXPECT_EQ(childOrder, expectedOrder);

    for (const ExpectedControl& e : ExpectedDialogLayout()) {
        SCOPED_TRACE(e.id);
        QWidget* widget = dialog_->Control(e.id);
        ASSERT_NE(widget, nullptr);
        // className is compared exactly, so a subclass of the expected Qt class fails this check.
        EXPECT_STREQ(widget->metaObject()->className(), QtClassOf(e.kind));
        // A null text in the expected layout means the text is not checked.
        if (e.text != nullptr) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf16(e.text));
        }
        // isVisibleTo gives each control's own visibility, apart from whether the dialog is on
        // screen.
        EXPECT_EQ(widget->isVisibleTo(dialog_.get()), e.visible);
        const QRect place = DuToPixels(e.x, e.y, e.width, e.height, units);
        EXPECT_EQ(widget->pos(), place.topLeft());
        // The style sets a closed combo box's height, so only its width is held to the template.
        if (e.id == IdVersionList) {
            EXPECT_EQ(widget->width(), place.width());  // the height is the closed box's
        } else {
            EXPECT_EQ(widget->size(), place.size());
        }
    }
    EXPECT_TRUE(Get<QPushButton>(IdOk)->isDefault());
    EXPECT_TRUE(Get<QPushButton>(IdRefresh)->isFlat());
    EXPECT_FALSE(Get<QCheckBox>(IdInternalTest)->isChecked());
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->minimum(), 0);
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->maximum(), 100);
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 0);
    EXPECT_TRUE(Get<QPlainTextEdit>(IdVersionInfo)->isReadOnly());
    EXPECT_TRUE(Get<QPlainTextEdit>(IdDeviceInfo)->isReadOnly());
    EXPECT_FALSE(Get<QComboBox>(IdVersionList)->isEditable());
}

// The frame a group box draws, found in its pixels: the outermost lines that
// differ from the background, looked for away from the title.
QRect DrawnFrame(QWidget& group) {
    // The group is rendered into an image. The background colour is sampled on the top row, 4 px
    // from the right edge, away from the title drawn at the top left.
    const QImage image = group.grab().toImage();
    const QRgb background = image.pixel(image.width() - 4, 0);
    const int x = image.width() - 4;
    const int y = image.height() - 4;
    int top = 0;
    while (top < image.height() && image.pixel(x, top) == background) ++top;
    int bottom = image.height() - 1;
    while (bottom > 0 && image.pixel(x, bottom) == background) --bottom;
    int left = 0;
    while (left < image.width() && image.pixel(left, y) == background) ++left;
    int right = image.width() - 1;
    while (right > 0 && image.pixel(right, y) == background) --right;
    // If every pixel matches the background, top ends past bottom and the rect comes out empty,
    // which the caller's assert catches. The shift by the group's position puts the rect in its
    // parent's coordinates, where geometry() also measures the controls.
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(group.pos());
}

TEST_F(DialogLayoutTest, EveryControlLiesInsideTheFrameDrawnAroundIt) {
    OpenAndSettle();
    // Maps each frame id to the ids of the controls that must lie within its drawn lines.
    const std::map<int, std::vector<int>> framed = {
        {1007, {1008, 1011}},
        {1009, {1003}},
        {1014, {1012, 1013, 1017}},
        {1015, {1016}},
    };
    for (const auto& [frameId, controls] : framed) {
        const QRect frame = DrawnFrame(*dialog_->Control(frameId));
        ASSERT_FALSE(frame.isEmpty()) << frameId;
        // Inside the lines, not on them.
        const QRect inside = frame.adjusted(2, 2, -2, -2);
        for (const int id : controls) {
            const QRect control = dialog_->Control(id)->geometry();
            EXPECT_TRUE(inside.contains(control))
                << "control " << id << " at (" << control.x() << ", " << control.y() << ") " << control.width() << "x"
                << control.height() << " is not inside frame " << frameId << " (" << inside.x() << ", " << inside.y()
                << ") " << inside.width() << "x" << inside.height();
        }
    }
}

TEST_F(DialogLayoutTest, TheWidgetUnderEachClickableControlsCentreIsThatControl) {
    OpenAndSettle();
    for (const int id : {1001, 1003, 1005, 1006, 1012, 1013, 1016}) {
        QWidget* control = dialog_->Control(id);
        // childAt returns the deepest widget at the point. A control's own inner child also
        // counts; a sibling laid on top of it does not.
        const QWidget* under = dialog_->childAt(control->geometry().center());
        EXPECT_TRUE(under == control || control->isAncestorOf(under))
            << "control " << id << " is covered by "
            << (under ? under->objectName().toStdString() + " " + under->metaObject()->className() : "nothing");
    }
}

TEST_F(DialogLayoutTest, VersionListDropsDownBelowItsField) {
    OpenAndSettle();
    dialog_->AppendVersion(u"V2.0.1");
    dialog_->AppendVersion(u"V2.0.0");
    auto* list = Get<QComboBox>(IdVersionList);
    // Room below the field on whatever screen the tests run on.
    const QRect screen = list->screen()->availableGeometry();
    // The dialog is moved so the list's bottom sits about at the screen's vertical middle, leaving
    // room for the popup to open downward.
    dialog_->move(dialog_->x(), screen.center().y() - list->geometry().bottom());
    const QRect field(list->mapToGlobal(QPoint(0, 0)), list->size());
    list->showPopup();
    const QWidget* popup = list->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect dropped = popup->geometry();
    list->hidePopup();
    EXPECT_GE(dropped.top(), field.bottom()) << "the list covers its field";
    // The popup's top has to fall between the field's bottom edge and 2 px below it, and its left
    // edge within 2 px of the field's.
    EXPECT_LE(dropped.top(), field.bottom() + 2) << "the list does not hang from its field";
    EXPECT_LE(std::abs(dropped.left() - field.left()), 2);
}

TEST_F(DialogLayoutTest, EnabledStatesBeforeDuringAndAfterTheOpeningCatalogue) {
    // The template: only the refresh button and the version list can be used.
    const std::map<int, bool> templateStates = {{1001, false}, {1005, false}, {1006, false}, {1012, true}, {1013, true},
                                                {1017, true},  {1018, false}, {1019, false}, {1020, false}};
    EXPECT_EQ(EnabledStates(*dialog_), templateStates);

    // With the gate shut, the catalogue task started by show() stays running with the controls
    // disabled, as the recording task set disables them before it waits.
    log_.gate.Close();
    dialog_->show();
    ASSERT_TRUE(dialog_->TaskRunning());
    std::map<int, bool> allOff = templateStates;
    for (auto& [id, enabled] : allOff) enabled = false;
    EXPECT_EQ(EnabledStates(*dialog_), allOff);

    // Once the gate opens, the task enables the controls again. No body hook adds versions here,
    // so the list is left empty and the settled states differ from the template's.
    log_.gate.Open();
    ASSERT_TRUE(dialog_->WaitForIdle(10000));
    const std::map<int, bool> idleEmpty = {{1001, false}, {1005, true},  {1006, true},  {1012, true}, {1013, false},
                                           {1017, true},  {1018, false}, {1019, false}, {1020, false}};
    EXPECT_EQ(EnabledStates(*dialog_), idleEmpty);
    // isVisible is used now that the dialog is shown, so each control must actually be hidden on
    // screen.
    for (const int hidden : {1, 2, 1010, 1017, 1018, 1019, 1020}) {
        EXPECT_FALSE(dialog_->Control(hidden)->isVisible()) << hidden;
    }
    EXPECT_TRUE(Get<QLabel>(IdStatusLine)->isVisible());
}

TEST_F(DialogLayoutTest, TitleIsTheToolNameAndVersionWithFiveTrailingBlanks) {
    // The plain title holds only until opening sets the full one.
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("TorvikUpdateTool"));
    OpenAndSettle();
    const QString title = dialog_->windowTitle();
    EXPECT_EQ(title, QStringLiteral("Torvik 在线升级工具 V") + QLatin1String(kToolVersion) + QStringLiteral("     "));
    // This counts blanks at both ends. The title starts with a letter, so all five are at the end.
    EXPECT_EQ(title.size() - QStringView(title).trimmed().size(), 5);
}

TEST_F(DialogLayoutTest, WindowIsFixedSizeWithCloseBoxOnly) {
    OpenAndSettle();
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
    const Qt::WindowFlags flags = dialog_->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
}

TEST_F(DialogLayoutTest, DialogFontDrawsEveryChineseCharacterOfTheTexts) {
    OpenAndSettle();
    const QFontMetrics metrics(dialog_->font());
    EXPECT_EQ(QFontInfo(dialog_->font()).pointSize(), 9);
    for (const ExpectedControl& e : ExpectedDialogLayout()) {
        if (e.text == nullptr) continue;
        // toUcs4 turns a surrogate pair into one code point before the font is asked. ASCII
        // characters are skipped.
        for (const char32_t c : QString::fromUtf16(e.text).toUcs4()) {
            if (c > 0x7F) {
                EXPECT_TRUE(metrics.inFontUcs4(c))
                    << "control " << e.id << " U+" << std::hex << static_cast<unsigned>(c);
            }
        }
    }
}

TEST_F(DialogLayoutTest, VersionListHasBoldFourteenPointFontAnd25PixelItems) {
    OpenAndSettle();
    auto* list = Get<QComboBox>(IdVersionList);
    EXPECT_EQ(list->font().pointSize(), 14);
    EXPECT_EQ(list->font().weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(list->font()).bold());
    dialog_->AppendVersion(u"V2.0.1");
    dialog_->AppendVersion(u"V2.0.0");
    // Two items are appended first so that rows 0 and 1 exist to be measured.
    EXPECT_EQ(list->view()->sizeHintForRow(0), VersionItemHeight);
    EXPECT_EQ(list->view()->sizeHintForRow(1), VersionItemHeight);
    EXPECT_GE(list->maxVisibleItems(), 1);
}

TEST_F(DialogLayoutTest, PicturesHaveTheirSizes) {
    OpenAndSettle();
    const QList<QSize> iconSizes = dialog_->windowIcon().availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(128, 128)));
    auto* refresh = Get<QPushButton>(IdRefresh);
    EXPECT_FALSE(refresh->icon().isNull());
    // The icon must hold exactly one size, 24×24, and nothing else.
    EXPECT_EQ(refresh->icon().availableSizes(), QList<QSize>{QSize(24, 24)});
    EXPECT_EQ(refresh->iconSize(), QSize(24, 24));
    EXPECT_EQ(Get<QLabel>(IdPicture)->pixmap().size(), QSize(480, 215));
}

TEST_F(DialogLayoutTest, CatalogueTaskStartsLastAfterTitleTextsAndFont) {
    struct Seen {
        QString title;
        QString getLogText;
        QString refreshIcon;
        int listPointSize = 0;
    } seen;
    // onStart runs on the worker before the task's first step. The widgets are read on the
    // dialog's thread, so the values seen are the ones in place before the task started.
    log_.onStart = [&](const std::string& task, IDialogControls&) {
        if (task != "Catalogue") return;
        CallOnThreadOf(*dialog_, [&] {
            seen.title = dialog_->windowTitle();
            seen.getLogText = Get<QPushButton>(IdGetLog)->text();
            seen.refreshIcon = Get<QPushButton>(IdRefresh)->icon().isNull() ? "none" : "set";
            seen.listPointSize = Get<QComboBox>(IdVersionList)->font().pointSize();
        });
    };
    OpenAndSettle();
    // Opening has started exactly one task, the catalogue.
    ASSERT_EQ(log_.Calls().size(), 1u);
    EXPECT_EQ(log_.Calls()[0].task, "Catalogue");
    EXPECT_EQ(seen.title, CTorvikUpdateToolDlg::WindowTitle());
    EXPECT_EQ(seen.getLogText, QStringLiteral("获取日志"));
    EXPECT_EQ(seen.refreshIcon, QStringLiteral("set"));
    EXPECT_EQ(seen.listPointSize, 14);
}

}  // namespace
}  // namespace torvik::test
