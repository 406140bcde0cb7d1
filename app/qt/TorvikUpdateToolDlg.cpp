/*
 * The Qt main dialog. Its constructor builds the controls from the control table. When first
 * shown, it fills in the opening texts and starts the catalogue task, and later it turns button
 * clicks into tasks that CTaskRunner runs on a worker. The dialog is also the IDialogControls
 * given to the runner and the task set: every control operation carries itself to the GUI thread
 * with CallOnThreadOf and waits there. Closing asks for confirmation while an update runs. A
 * dialog destroyed during a task first waits a grace period, and otherwise ends the process.
 */
#include "app/qt/TorvikUpdateToolDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/core/ControlTable.h"
#include "app/core/DialogActions.h"
#include "app/qt/AppResources.h"
#include "app/qt/DialogFonts.h"
#include "app/qt/DialogTemplate.h"
#include "app/qt/GuiThreadCall.h"
#include "app/qt/SleepInhibitor.h"
#include "app/qt/TaskRunner.h"
#include "platform/WakeLatency.h"
#include "workflows/ProgressRunBack.h"

namespace torvik {
namespace {

// How long a dialog being destroyed gives a worker that still uses it.
constexpr int WorkerGraceMs = 5000;

// Gives every item of the version list's drop-down the same height.
class CFixedHeightDelegate final : public QStyledItemDelegate {
public:
    CFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The default width is kept but the height is fixed, so each row is as high as every
        // other, whatever its text.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
    }

private:
    int height_;
};

// Drops the version list down below its field, as a drop-down list does,
// where the toolkit's style would open it over the field.
class CDropBelowStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// Edit boxes take Windows-style line ends from the workflows.
QString EditText(const std::u16string& text) {
    QString result = ToQString(text);
    // For example, "a\r\nb" becomes "a\nb".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

QString FromView(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

QString SpecText(const ControlSpec& spec) { return FromView(spec.text); }

}  // namespace

CTorvikUpdateToolDlg::CTorvikUpdateToolDlg(IClock& clock, TaskSetFactory makeTasks, QWidget* parent)
    : QDialog(parent),
      clock_(clock),
      inhibitor_(new CSleepInhibitor(this)),
      runner_(new CTaskRunner(*this, *inhibitor_, this)) {
    // This runs before any ":/torvik/" path is loaded, because the icon and the pictures below
    // come from those resources.
    InitAppResources();
    // This thread answers the user and every control call of a worker; with
    // all cores busy it would otherwise wait behind other programs at every
    // wake-up.
    SetShortWakeLatency();
    icon_ = QIcon(QStringLiteral(":/torvik/icon128.png"));

    // A fixed-size window with a caption and a close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The template caption stays up until OnInitDialog sets the final window title.
    setWindowTitle(FromView(TemplateCaption));
    setFont(DialogFont());
    // Base units are measured from the font just set, so the font must come before any size or
    // position. For example, a 520-pixel alphabet gives averageCharWidth (20 + 1) / 2 = 10, and a
    // width of 40 du is then (40 * 10 + 2) / 4 = 100 pixels.
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DuToPixelsX(DialogWidthDu, units), DuToPixelsY(DialogHeightDu, units));
    BuildDialogTemplate(*this, units);

    // The control operations below use these cached pointers, so each id must have the widget
    // class that its kind creates.
    progress_ = qobject_cast<QProgressBar*>(Control(IdProgressBar));
    status_ = qobject_cast<QLabel*>(Control(IdStatusLine));
    versionInfo_ = qobject_cast<QPlainTextEdit*>(Control(IdVersionInfo));
    deviceInfo_ = qobject_cast<QPlainTextEdit*>(Control(IdDeviceInfo));
    versions_ = qobject_cast<QComboBox*>(Control(IdVersionList));
    internalTest_ = qobject_cast<QCheckBox*>(Control(IdInternalTest));
    if (auto* picture = qobject_cast<QLabel*>(Control(IdPicture))) {
        picture->setPixmap(QPixmap(QStringLiteral(":/torvik/header129.png")));
    }

    ConnectClickHandlers();
    // The task set is made last, once every control and pointer exists, and it gets this dialog as
    // its controls.
    tasks_ = makeTasks(*this);
}

CTorvikUpdateToolDlg::~CTorvikUpdateToolDlg() {
    // WaitForIdle keeps the GUI thread serving the worker's control calls and its done notice for
    // up to WorkerGraceMs (5 s).
    if (TaskRunning() && !WaitForIdle(WorkerGraceMs)) {
        // The worker still uses this dialog and its task set; ending here is
        // better than freeing them under it.
        std::fputs("TorvikUpdateTool: a task still runs; ending the program\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

void CTorvikUpdateToolDlg::ConnectClickHandlers() {
    // OK and Cancel go straight to accept and reject, which pass through done() and its update
    // check.
    const std::pair<int, void (CTorvikUpdateToolDlg::*)()> handlers[] = {
        {IdReadDeviceInfo, &CTorvikUpdateToolDlg::OnClickedReadDeviceInfo},
        {IdRefresh, &CTorvikUpdateToolDlg::OnClickedRefresh},
        {IdStartUpdate, &CTorvikUpdateToolDlg::OnClickedStartUpdate},
        {IdFontLibrary, &CTorvikUpdateToolDlg::OnClickedFontLibrary},
        {IdDtc, &CTorvikUpdateToolDlg::OnClickedDtc},
        {IdParameters, &CTorvikUpdateToolDlg::OnClickedParameters},
        {IdGetLog, &CTorvikUpdateToolDlg::OnClickedGetLog},
        {IdOk, &QDialog::accept},
        {IdCancel, &QDialog::reject},
    };
    for (const auto& [id, handler] : handlers) {
        // An id without a push button gets no handler.
        if (auto* button = qobject_cast<QPushButton*>(Control(id))) {
            connect(button, &QPushButton::clicked, this, handler);
        }
    }
}

QString CTorvikUpdateToolDlg::WindowTitle() { return FromView(torvik::WindowTitle); }

bool CTorvikUpdateToolDlg::OnInitDialog() {
    // showEvent calls this on every show; the flag limits the opening steps to the first one.
    if (opened_) {
        return true;
    }
    opened_ = true;

    setWindowIcon(icon_);
    setWindowTitle(WindowTitle());
    // Each opening text goes to a label, to a button (check boxes included), or to a group box
    // title; other widget kinds get no text.
    for (const int id : OpeningTextOrder()) {
        QWidget* control = Control(id);
        const ControlSpec* spec = FindControlSpec(id);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(SpecText(*spec));
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(SpecText(*spec));
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(SpecText(*spec));
        }
    }

    if (auto* refresh = qobject_cast<QPushButton*>(Control(IdRefresh))) {
        refresh->setIcon(QIcon(QStringLiteral(":/torvik/refresh131.png")));
        refresh->setIconSize(QSize(RefreshIconSize, RefreshIconSize));
    }

    // The version list: its own font, 25-pixel items, and as many of them in
    // the drop-down as the template's dropped height holds.
    versions_->setFont(VersionListFont());
    auto* dropBelow = new CDropBelowStyle;
    dropBelow->setParent(this);  // outlives the list, which is older
    versions_->setStyle(dropBelow);
    versions_->setView(new QListView(versions_));
    versions_->setItemDelegate(new CFixedHeightDelegate(VersionItemHeight, versions_));
    const int closedHeight = versions_->sizeHint().height();
    const ControlSpec* listSpec = FindControlSpec(IdVersionList);
    const int droppedHeight = DuToPixelsY(listSpec->height, BaseUnitsOf(font()));
    versions_->resize(versions_->width(), closedHeight);
    // For example, a dropped height of 200 pixels with a 25-pixel closed box and 25-pixel items
    // shows (200 - 25) / 25 = 7 items. At least 1 item is shown even when the dropped height is no
    // taller than the closed box.
    versions_->setMaxVisibleItems(std::max(1, (droppedHeight - closedHeight) / VersionItemHeight));

    // The catalogue task starts only after the texts are set. It is not a click, so no held start
    // applies.
    StartTask(TaskStart{TaskKind::Catalogue});
    return true;
}

void CTorvikUpdateToolDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The base showEvent runs first, so the opening steps run after the window is shown.
    OnInitDialog();
}

QWidget* CTorvikUpdateToolDlg::Control(int id) const { return FindControl(*this, id); }

// --- Control operations -----------------------------------------------------

void CTorvikUpdateToolDlg::SetControlsEnabled(bool enable) {
    CallOnThreadOf(*this, [this, enable] {
        // EnablingSteps receives the version count read on the GUI thread within the same call, so
        // the count matches the list at that moment.
        for (const auto& [id, state] : EnablingSteps(enable, versions_->count())) {
            Control(id)->setEnabled(state);
        }
    });
}

void CTorvikUpdateToolDlg::ShowStatus(const std::u16string& text) {
    // Capturing text by reference holds because CallOnThreadOf waits until the GUI thread has run
    // the call.
    CallOnThreadOf(*this, [this, &text] { status_->setText(ToQString(text)); });
}

void CTorvikUpdateToolDlg::ShowFailure(const std::u16string& text) {
    // Runs on the caller's thread so the 5 ms steps never hold the GUI thread;
    // every control call inside is carried over on its own.
    ShowStatus(text);
    RunProgressBack(*this, clock_, text);
}

void CTorvikUpdateToolDlg::SetProgress(int position) {
    // Out-of-range positions are clamped: 130 shows as 100 and -5 as 0.
    CallOnThreadOf(*this, [this, position] { progress_->setValue(std::clamp(position, 0, 100)); });
}

int CTorvikUpdateToolDlg::Progress() {
    // Reads also go through the GUI thread and return its answer once it has run.
    return CallOnThreadOf(*this, [this] { return progress_->value(); });
}

void CTorvikUpdateToolDlg::SetVersionInfoText(const std::u16string& text) {
    CallOnThreadOf(*this, [this, &text] { versionInfo_->setPlainText(EditText(text)); });
}

void CTorvikUpdateToolDlg::SetDeviceInfoText(const std::u16string& text) {
    CallOnThreadOf(*this, [this, &text] { deviceInfo_->setPlainText(EditText(text)); });
}

void CTorvikUpdateToolDlg::ClearVersions() {
    CallOnThreadOf(*this, [this] { versions_->clear(); });
}

void CTorvikUpdateToolDlg::AppendVersion(const std::u16string& text) {
    CallOnThreadOf(*this, [this, &text] { versions_->addItem(ToQString(text)); });
}

void CTorvikUpdateToolDlg::SelectVersion(int index) {
    CallOnThreadOf(*this, [this, index] { versions_->setCurrentIndex(index); });
}

int CTorvikUpdateToolDlg::VersionCount() {
    return CallOnThreadOf(*this, [this] { return versions_->count(); });
}

std::u16string CTorvikUpdateToolDlg::VersionText() {
    // This is empty while the list has no current item.
    return CallOnThreadOf(*this, [this] { return versions_->currentText().toStdU16String(); });
}

bool CTorvikUpdateToolDlg::InternalTestChecked() {
    return CallOnThreadOf(*this, [this] { return internalTest_->isChecked(); });
}

// --- Task runner -------------------------------------------------------------

bool CTorvikUpdateToolDlg::StartTask(TaskStart start, bool fromEnabledControl) {
    // Every task, including the catalogue one, goes through the runner, which returns false while
    // another task runs.
    return runner_->Start(*tasks_, std::move(start), fromEnabledControl);
}

void CTorvikUpdateToolDlg::OnClicked(int id) {
    // TaskForClick decides from the id and the selected version text whether the click starts a
    // task; an empty result means the click does nothing.
    if (std::optional<TaskStart> start = TaskForClick(id, VersionText())) {
        const QWidget* control = Control(id);
        // Whether the button is still enabled tells the starter to hold a click that lands while a
        // finishing task has already re-enabled the controls.
        StartTask(std::move(*start), control != nullptr && control->isEnabled());
    }
}

bool CTorvikUpdateToolDlg::TaskRunning() const { return runner_->Running(); }

bool CTorvikUpdateToolDlg::UpdateRunning() const { return runner_->UpdateRunning(); }

bool CTorvikUpdateToolDlg::WaitForIdle(int timeoutMs) {
    if (!TaskRunning()) {
        return true;
    }
    QEventLoop loop;
    // The nested loop ends at the runner's Finished signal or at the timeout, whichever comes
    // first. Meanwhile the GUI thread keeps serving the worker's queued calls.
    connect(runner_, &CTaskRunner::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The result is checked again, because the loop also ends at the timeout.
    return !TaskRunning();
}

void CTorvikUpdateToolDlg::OnClickedReadDeviceInfo() { OnClicked(IdReadDeviceInfo); }
void CTorvikUpdateToolDlg::OnClickedRefresh() { OnClicked(IdRefresh); }
void CTorvikUpdateToolDlg::OnClickedStartUpdate() { OnClicked(IdStartUpdate); }
void CTorvikUpdateToolDlg::OnClickedFontLibrary() { OnClicked(IdFontLibrary); }
void CTorvikUpdateToolDlg::OnClickedDtc() { OnClicked(IdDtc); }
void CTorvikUpdateToolDlg::OnClickedParameters() { OnClicked(IdParameters); }
void CTorvikUpdateToolDlg::OnClickedGetLog() { OnClicked(IdGetLog); }

// --- Closing -----------------------------------------------------------------

bool CTorvikUpdateToolDlg::ConfirmCloseDuringUpdate() {
    QMessageBox box(QMessageBox::Warning, FromView(CloseQuestionCaption), FromView(CloseQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The toolkit's own button texts are English unless a translation is installed.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    // No is the default, so pressing Enter keeps the dialog open during an update.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool CTorvikUpdateToolDlg::ConfirmOlderVersion(const std::u16string& question) {
    // A worker may call this, so the box is built and run on the GUI thread while the caller waits
    // for the answer, which keeps the captured question alive.
    return CallOnThreadOf(*this, [&] {
        QMessageBox box(QMessageBox::Warning, FromView(CloseQuestionCaption), FromView(question),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    });
}

void CTorvikUpdateToolDlg::done(int result) {
    // Only an update asks before closing; other tasks let the dialog close at once, and the
    // application or the destructor then deals with the running worker.
    if (UpdateRunning() && !ConfirmCloseDuringUpdate()) {
        return;
    }
    QDialog::done(result);
}

}  // namespace torvik
