/*
 * Implements the main dialog. The constructor builds every control from the template table, keeps
 * pointers to the ones it drives, and connects each button to a handler that starts a task. Tasks
 * run one at a time on CTaskRunner's worker thread. StartTask disables the controls before the
 * worker exists, and every control operation runs its widget call through CallOnThreadOf, so a
 * worker can call it. An update holds the sleep inhibitor from StartTask until OnTaskFinished. The
 * first show fills in the texts, sets up the version list and starts the catalogue task; closing
 * during an update asks first.
 */
#include "app/TorvikUpdateToolDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/AppResources.h"
#include "app/ControlTable.h"
#include "app/DialogFonts.h"
#include "app/DialogTemplate.h"
#include "app/GuiThreadCall.h"
#include "app/SleepInhibitor.h"
#include "app/TaskRunner.h"
#include "workflows/ProgressRunBack.h"

namespace torvik {
namespace {

// Shown after the "V" in the title that WindowTitle builds.
constexpr const char* ToolVersion = "1.1.6";

// How long a dialog being destroyed gives a worker that still uses it.
constexpr int WorkerGraceMs = 5000;

// Gives every item of the version list's drop-down the same height.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    // Height is in pixels; the delegate is parented to the combo box, which frees it.
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Keeps the style's width for the item but replaces its height, so every drop-down row is
        // height_ pixels whatever the font gives.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
    }

private:
    int height_;
};

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// Edit boxes take Windows-style line ends from the workflows.
QString EditText(const std::u16string& text) {
    QString result = ToQString(text);
    // Only "\r\n" pairs are joined: "A\r\nB" becomes "A\nB", while a lone "\r" stays as it is.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

QString SpecText(const ControlSpec& spec) {
    // A string_view need not end in a null, so the length is passed explicitly.
    return QString::fromUtf16(spec.text.data(), static_cast<qsizetype>(spec.text.size()));
}

// Linear search of the table; the first entry with the id wins, and nullptr comes back for an id
// the table lacks.
const ControlSpec* SpecOf(int id) {
    const auto table = ControlTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [id](const ControlSpec& spec) { return spec.id == id; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

// The order matters: the font is set before the base units are taken, the template is built before
// any control is looked up, and the task set is made last, from the finished dialog.
CTorvikUpdateToolDlg::CTorvikUpdateToolDlg(IClock& clock, TaskSetFactory makeTasks,
                                           QWidget* parent)
    : QDialog(parent),
      clock_(clock),
      runner_(new CTaskRunner(this)),
      inhibitor_(new CSleepInhibitor(this)) {
    // Runs before the icon and the picture are loaded from their ":/torvik/" paths.
    InitAppResources();
    icon_ = QIcon(QStringLiteral(":/torvik/icon128.png"));

    // A fixed-size window with a caption and a close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A plain title until the first show replaces it with WindowTitle().
    setWindowTitle(QStringLiteral("TorvikUpdateTool"));
    setFont(DialogFont());
    // Taken from the font set on the line above; measured before that, the size and every control
    // would follow the default font.
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DuToPixelsX(DialogWidthDu, units), DuToPixelsY(DialogHeightDu, units));
    BuildDialogTemplate(*this, units);

    // qobject_cast gives null when the control of an id is not of the asked type; the later member
    // calls rely on the template making each id the matching widget.
    progress_ = qobject_cast<QProgressBar*>(Control(IdProgressBar));
    status_ = qobject_cast<QLabel*>(Control(IdStatusLine));
    versionInfo_ = qobject_cast<QPlainTextEdit*>(Control(IdVersionInfo));
    deviceInfo_ = qobject_cast<QPlainTextEdit*>(Control(IdDeviceInfo));
    versions_ = qobject_cast<QComboBox*>(Control(IdVersionList));
    internalTest_ = qobject_cast<QCheckBox*>(Control(IdInternalTest));
    if (auto* picture = qobject_cast<QLabel*>(Control(IdPicture))) {
        picture->setPixmap(QPixmap(QStringLiteral(":/torvik/header129.png")));
    }

    // Only ids that turn out to be push buttons get a connection; a missing or differently typed
    // control is skipped.
    ConnectClickHandlers();
    // Connected before any task can start, so OnTaskFinished sees every task's end.
    connect(runner_, &CTaskRunner::Finished, this, &CTorvikUpdateToolDlg::OnTaskFinished);
    tasks_ = makeTasks(*this);
}

// WaitForIdle runs an event loop, so the worker's queued notice can arrive. If the task is still
// running after the grace period, std::_Exit ends the process without destructors or exit
// handlers. fflush(nullptr) first writes out every open output stream.
CTorvikUpdateToolDlg::~CTorvikUpdateToolDlg() {
    if (TaskRunning() && !WaitForIdle(WorkerGraceMs)) {
        // The worker still uses this dialog and its task set; ending here is
        // better than freeing them under it.
        std::fputs("TorvikUpdateTool: a task still runs; ending the program\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

void CTorvikUpdateToolDlg::ConnectClickHandlers() {
    // Pairs each button id with the member to run. QDialog::accept and reject convert to pointers
    // to members of this class, so one table holds them all.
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
        if (auto* button = qobject_cast<QPushButton*>(Control(id))) {
            connect(button, &QPushButton::clicked, this, handler);
        }
    }
}

QString CTorvikUpdateToolDlg::WindowTitle() {
    // The five trailing spaces are part of the title.
    return QStringLiteral("Torvik 在线升级工具 V%1").arg(QLatin1String(ToolVersion)) +
           QStringLiteral("     ");
}

// showEvent calls this each time the dialog is shown; opened_ makes the body run once.
bool CTorvikUpdateToolDlg::OnInitDialog() {
    if (opened_) {
        return true;
    }
    opened_ = true;

    setWindowIcon(icon_);
    setWindowTitle(WindowTitle());
    // Chooses the setter by widget type: labels, any QAbstractButton (push buttons and the check
    // box), and group box titles. Ids of other widget types get no text here.
    for (const int id : OpeningTextOrder()) {
        QWidget* control = Control(id);
        const ControlSpec* spec = SpecOf(id);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(SpecText(*spec));
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(SpecText(*spec));
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(SpecText(*spec));
        }
    }

    if (auto* refresh = qobject_cast<QPushButton*>(Control(IdRefresh))) {
        refresh->setFlat(true);
        refresh->setIcon(QIcon(QStringLiteral(":/torvik/refresh131.png")));
        refresh->setIconSize(QSize(24, 24));
    }

    // The version list: its own font, 25-pixel items, and as many of them in
    // the drop-down as the template's dropped height holds.
    versions_->setFont(VersionListFont());
    // The view and the delegate are parented to the combo box, which owns and frees them.
    versions_->setView(new QListView(versions_));
    versions_->setItemDelegate(new FixedHeightDelegate(VersionItemHeight, versions_));
    // Measured after the list font and the delegate are set, so the closed height is that of the
    // widget as it will be shown.
    const int closedHeight = versions_->sizeHint().height();
    const ControlSpec* listSpec = SpecOf(IdVersionList);
    const int droppedHeight = DuToPixelsY(listSpec->height, BaseUnitsOf(font()));
    // The template's height for this control is the dropped height, so the widget is shrunk to its
    // closed height. The rest is only the room given to the drop-down.
    versions_->resize(versions_->width(), closedHeight);
    // For example, a dropped height of 200 pixels and a closed height of 30 give (200 - 30) / 25 =
    // 6 items. Any room under one item still allows one.
    versions_->setMaxVisibleItems(std::max(1, (droppedHeight - closedHeight) / VersionItemHeight));

    // The catalogue fills the version list, so it starts as soon as the dialog first opens.
    StartTask(TaskKind::Catalogue);
    return true;
}

void CTorvikUpdateToolDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    OnInitDialog();
}

QWidget* CTorvikUpdateToolDlg::Control(int id) const { return FindControl(*this, id); }

// --- Control operations -----------------------------------------------------

void CTorvikUpdateToolDlg::SetControlsEnabled(bool enable) {
    // The version list and the start-update button are enabled only while the list has entries, so
    // an empty catalogue leaves no version to choose or start.
    CallOnThreadOf(*this, [this, enable] {
        for (const int id : {IdRefresh, IdReadDeviceInfo, IdInternalTest, IdGetLog}) {
            Control(id)->setEnabled(enable);
        }
        const bool listUsable = enable && versions_->count() > 0;
        versions_->setEnabled(listUsable);
        Control(IdStartUpdate)->setEnabled(listUsable);
    });
}

void CTorvikUpdateToolDlg::ShowStatus(const std::u16string& text) {
    CallOnThreadOf(*this, [this, &text] { status_->setText(ToQString(text)); });
}

void CTorvikUpdateToolDlg::ShowFailure(const std::u16string& text) {
    // Runs on the caller's thread so the 5 ms steps never hold the GUI thread;
    // every control call inside is carried over on its own.
    ShowStatus(text);
    RunProgressBack(*this, clock_, text);
}

void CTorvikUpdateToolDlg::SetProgress(int position) {
    // Values outside the bar's range are held at its ends: 130 shows as 100 and -5 as 0.
    CallOnThreadOf(*this, [this, position] { progress_->setValue(std::clamp(position, 0, 100)); });
}

int CTorvikUpdateToolDlg::Progress() {
    // Runs on the dialog's thread and hands the value back to the calling thread.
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
    // An empty string when the list has no current item.
    return CallOnThreadOf(*this, [this] { return versions_->currentText().toStdU16String(); });
}

bool CTorvikUpdateToolDlg::InternalTestChecked() {
    return CallOnThreadOf(*this, [this] { return internalTest_->isChecked(); });
}

// --- Task runner -------------------------------------------------------------

bool CTorvikUpdateToolDlg::StartTask(TaskKind kind) {
    // Checked first, so a refused start changes neither the controls nor runningKind_ of the task
    // already running.
    if (runner_->Running()) {
        return false;
    }
    // Disabled here, before the worker exists, so a second click cannot slip
    // in before the task's own first step.
    SetControlsEnabled(false);
    // Recorded before the worker starts; OnTaskFinished and UpdateRunning read it to know whether
    // the task was an update.
    runningKind_ = kind;
    if (kind == TaskKind::Update) {
        inhibitor_->Acquire();
    }
    // The worker gets the task set and copies of the two flags, never the dialog itself, so it
    // does not read members that a later call sets.
    ITaskSet* tasks = tasks_.get();
    const bool fontLibrary = m_updateFontLibrary;
    const bool parameters = m_updateParameters;
    const bool started = runner_->Start([tasks, kind, fontLibrary, parameters] {
        switch (kind) {
            case TaskKind::DeviceInfo:
                tasks->DeviceInfoTask();
                break;
            case TaskKind::Catalogue:
                tasks->CatalogueTask();
                break;
            case TaskKind::Update:
                tasks->UpdateTask(fontLibrary, parameters);
                break;
            case TaskKind::Log:
                tasks->LogTask();
                break;
        }
    });
    // Running was ruled out above, so a false here means the runner could not start a thread.
    if (!started) {
        // No worker came: leave the controls as an ended task would.
        if (kind == TaskKind::Update) {
            inhibitor_->Release();
        }
        SetControlsEnabled(true);
    }
    return started;
}

void CTorvikUpdateToolDlg::StartUpdate(bool fontLibrary, bool parameters) {
    // Checked before the flags are written; StartTask would refuse anyway, but only after they had
    // changed.
    if (runner_->Running()) {
        return;  // the running task may still read the flags
    }
    m_updateFontLibrary = fontLibrary;
    m_updateParameters = parameters;
    StartTask(TaskKind::Update);
}

void CTorvikUpdateToolDlg::OnTaskFinished() {
    // Only an update acquires the inhibitor in StartTask, so only an update releases it here.
    if (runningKind_ == TaskKind::Update) {
        inhibitor_->Release();
    }
}

bool CTorvikUpdateToolDlg::TaskRunning() const { return runner_->Running(); }

bool CTorvikUpdateToolDlg::UpdateRunning() const {
    return runner_->Running() && runningKind_ == TaskKind::Update;
}

// A local event loop lets queued events run, among them the worker's finish notice. The loop quits
// on Finished or when the timer fires, and the result is whether the runner is idle by then. The
// timer is parented to the loop, so a timer left over cannot outlive it.
bool CTorvikUpdateToolDlg::WaitForIdle(int timeoutMs) {
    if (!TaskRunning()) {
        return true;
    }
    QEventLoop loop;
    connect(runner_, &CTaskRunner::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !TaskRunning();
}

void CTorvikUpdateToolDlg::OnClickedReadDeviceInfo() { StartTask(TaskKind::DeviceInfo); }
void CTorvikUpdateToolDlg::OnClickedRefresh() { StartTask(TaskKind::Catalogue); }
// The two flags are (fontLibrary, parameters): this button writes both, the font-library button
// only the first, the parameters button only the second, and the DTC button neither.
void CTorvikUpdateToolDlg::OnClickedStartUpdate() { StartUpdate(true, true); }
void CTorvikUpdateToolDlg::OnClickedFontLibrary() { StartUpdate(true, false); }
void CTorvikUpdateToolDlg::OnClickedDtc() { StartUpdate(false, false); }
void CTorvikUpdateToolDlg::OnClickedParameters() { StartUpdate(false, true); }
void CTorvikUpdateToolDlg::OnClickedGetLog() { StartTask(TaskKind::Log); }

// --- Closing -----------------------------------------------------------------

bool CTorvikUpdateToolDlg::ConfirmCloseDuringUpdate() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Torvik 在线升级工具"),
                    QStringLiteral("正在向设备写入固件。现在关闭会中断升级，"
                                   "设备可能因此无法使用。\n\n确定要关闭吗？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default button, so pressing Enter keeps the dialog open.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// OK, Cancel, Escape and the close box all end here through accept or reject. Returning without
// calling the base leaves the dialog open and the update running.
void CTorvikUpdateToolDlg::done(int result) {
    if (UpdateRunning() && !ConfirmCloseDuringUpdate()) {
        return;
    }
    QDialog::done(result);
}

}  // namespace torvik
