/*
 * Runs the native main window from the template built at construction and connects it to the task
 * starter and the worker's task set. DialogProc stores the object pointer in DWLP_USER on
 * WM_INITDIALOG and reads it back for every later message; on WM_NCDESTROY it clears window_, so
 * calls a worker makes afterwards fail. Button clicks go through OnCommand to TaskForClick and
 * StartTask. A worker's completion posts TaskFinishedMessage, which starter_.Finished handles on
 * the dialog's thread. Each IDialogControls operation is one message sent to a control.
 */
#include "app/win32/TorvikUpdateToolDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "app/core/ControlIds.h"
#include "app/core/ControlTable.h"
#include "app/win32/DialogTemplate.h"
#include "app/win32/WideText.h"
#include "workflows/ProgressRunBack.h"

namespace torvik {
namespace {

// Posted by a worker as its last act: its task has returned.
constexpr UINT TaskFinishedMessage = WM_APP + 1;

// LR_SHARED leaves the icon owned by the system, so it is never destroyed here; `size` is the
// square's side in pixels.
HICON LoadSharedIcon(HINSTANCE instance, int id, int size) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace

// Members are initialised in declaration order, so awake_ exists before starter_ takes it by
// reference. The task set is made in the body, once every member it could reach through *this is
// set.
CTorvikUpdateToolDlg::CTorvikUpdateToolDlg(HINSTANCE instance, IClock& clock, TaskSetFactory makeTasks,
                                           CExecutionStateHold::Setter executionState)
    : instance_(instance),
      clock_(clock),
      makeTasks_(std::move(makeTasks)),
      icon_(::LoadIconW(instance, MAKEINTRESOURCEW(IdAppIcon))),
      template_(BuildDialogTemplate()),
      awake_(executionState),
      starter_(*this, awake_) {
    tasks_ = makeTasks_(*this);
}

// Only a modeless dialog can still have a window here; a modal one has already passed
// WM_NCDESTROY, which nulls window_.
CTorvikUpdateToolDlg::~CTorvikUpdateToolDlg() {
    if (window_ != nullptr) {
        ::DestroyWindow(window_);
    }
}

INT_PTR CTorvikUpdateToolDlg::DoModal() {
    // Set before the dialog runs so that OnCommand ends it with EndDialog rather than
    // DestroyWindow.
    modal_ = true;
    return ::DialogBoxIndirectParamW(instance_, reinterpret_cast<const DLGTEMPLATE*>(template_.data()), nullptr,
                                     &DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CTorvikUpdateToolDlg::Create() {
    modal_ = false;
    return ::CreateDialogIndirectParamW(instance_, reinterpret_cast<const DLGTEMPLATE*>(template_.data()), nullptr,
                                        &DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CTorvikUpdateToolDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG is the first message that carries `this`; messages before it find DWLP_USER at
    // zero and get default handling through the FALSE below.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CTorvikUpdateToolDlg*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Set before OnInitDialog, which addresses every control through window_.
        self->window_ = window;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CTorvikUpdateToolDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) {
        return FALSE;
    }
    // The handle is invalid from here on; a null window_ makes later sends from workers fail.
    if (message == WM_NCDESTROY) {
        self->window_ = nullptr;
        return FALSE;
    }
    return self->HandleMessage(message, wParam, lParam);
}

INT_PTR CTorvikUpdateToolDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Only click notifications are handled; other notifications from the same controls get
            // default handling.
            if (HIWORD(wParam) == BN_CLICKED) {
                OnCommand(LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case TaskFinishedMessage:
            starter_.Finished();
            return TRUE;
        case WM_PAINT:
            // When minimised the icon is drawn here; otherwise the system paints.
            if (::IsIconic(window_)) {
                OnPaintMinimised();
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(icon_);
        default:
            (void)lParam;
            return FALSE;
    }
}

// Returning TRUE lets the system put the focus on the first tab-stop control.
BOOL CTorvikUpdateToolDlg::OnInitDialog() {
    const HICON smallIcon = LoadSharedIcon(instance_, IdAppIcon, ::GetSystemMetrics(SM_CXSMICON));
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    ::SetWindowTextW(window_, Wide(WindowTitle).c_str());
    for (const int id : OpeningTextOrder()) {
        SetText(id, std::u16string(FindControlSpec(id)->text));
    }

    const HICON refresh = LoadSharedIcon(instance_, IdRefreshIcon, RefreshIconSize);
    Send(IdRefresh, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(refresh));

    // A point font for the screen, read back and made bold.
    LOGFONTW font{};
    if (const UniqueScreenDc screen(::GetDC(nullptr)); screen) {
        // Converts points to pixels: 9 pt at 96 dpi gives -MulDiv(9, 96, 72) = -12, and a negative
        // height selects by character height. Without a screen DC the height stays 0, the font
        // mapper's default.
        font.lfHeight = -::MulDiv(VersionListFontSpec.pointSize, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
    }
    font.lfCharSet = DEFAULT_CHARSET;
    const std::wstring face = Wide(VersionListFontSpec.face);
    // Copies at most LF_FACESIZE - 1 units, so the zero left by `font{}` still ends the name.
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    versionFont_.reset(::CreateFontIndirectW(&font));
    // The created font is read back to get its actual metrics, then recreated with the wanted
    // weight; if the read-back fails, the first font stays, at its default weight.
    if (versionFont_ && ::GetObjectW(versionFont_.get(), sizeof font, &font) == sizeof font) {
        font.lfWeight = VersionListFontSpec.weight;
        versionFont_.reset(::CreateFontIndirectW(&font));
    }
    Send(IdVersionList, WM_SETFONT, reinterpret_cast<WPARAM>(versionFont_.get()), TRUE);
    // wParam 0 sets the height of the list items rather than the selection field.
    Send(IdVersionList, CB_SETITEMHEIGHT, 0, VersionItemHeight);

    // The catalogue task starts at opening rather than from a click, so no control's enabled state
    // applies.
    StartTask(TaskStart{TaskKind::Catalogue}, false);
    return TRUE;
}

void CTorvikUpdateToolDlg::OnCommand(int id) {
    // Enter, Esc and the close box all arrive here as IDOK or IDCANCEL.
    if (id == IDOK || id == IDCANCEL) {
        // While an update runs, the dialog stays open unless the user answers Yes.
        if (UpdateRunning() && !ConfirmCloseDuringUpdate()) {
            return;
        }
        if (modal_) {
            ::EndDialog(window_, id);
        } else {
            ::DestroyWindow(window_);
        }
        return;
    }
    // The version text is read at the moment of the click; the starter is told whether the clicked
    // button was enabled.
    if (std::optional<TaskStart> start = TaskForClick(id, VersionText())) {
        StartTask(std::move(*start), ::IsWindowEnabled(::GetDlgItem(window_, id)) != FALSE);
    }
}

void CTorvikUpdateToolDlg::StartTask(TaskStart start, bool fromEnabledControl) {
    // The handle is copied so the callback never touches `this` on the worker; a post to a
    // destroyed window just fails.
    const HWND window = window_;
    // The worker's last act posts a notice; a dialog already gone drops it.
    starter_.Start(
        *tasks_, std::move(start), [window] { ::PostMessageW(window, TaskFinishedMessage, 0, 0); }, fromEnabledControl);
}

bool CTorvikUpdateToolDlg::ConfirmCloseDuringUpdate() {
    // MB_DEFBUTTON2 makes No the default button; only an explicit Yes returns true.
    return ::MessageBoxW(window_, Wide(CloseQuestion).c_str(), Wide(CloseQuestionCaption).c_str(),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

bool CTorvikUpdateToolDlg::ConfirmOlderVersion(const std::u16string& question) {
    // Owned by the dialog, whose thread the box disables while it waits.
    return ::MessageBoxW(window_, Wide(question).c_str(), Wide(CloseQuestionCaption).c_str(),
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CTorvikUpdateToolDlg::OnPaintMinimised() {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window_, &paint);
    ::SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(window_, &client);
    // Centres the icon: with a 36-pixel client and a 32-pixel icon, x = (36 - 32 + 1) / 2 = 2.
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, icon_);
    ::EndPaint(window_, &paint);
}

// --- Control operations: messages to the controls ----------------------------

LRESULT CTorvikUpdateToolDlg::Send(int id, UINT message, WPARAM wParam, LPARAM lParam) {
    // Sent from a worker, the call blocks until the dialog's thread has handled the message.
    return ::SendDlgItemMessageW(window_, id, message, wParam, lParam);
}

void CTorvikUpdateToolDlg::SetText(int id, const std::u16string& text) {
    ::SetDlgItemTextW(window_, id, Wide(text).c_str());
}

void CTorvikUpdateToolDlg::SetControlsEnabled(bool enable) {
    // EnablingSteps gives each control's state from `enable` and the current number of listed
    // versions.
    for (const auto& [id, state] : EnablingSteps(enable, VersionCount())) {
        ::EnableWindow(::GetDlgItem(window_, id), state ? TRUE : FALSE);
    }
}

void CTorvikUpdateToolDlg::ShowStatus(const std::u16string& text) { SetText(IdStatusLine, text); }

void CTorvikUpdateToolDlg::ShowFailure(const std::u16string& text) {
    // Runs on the caller's thread, so the 5 ms steps never hold the dialog's.
    ShowStatus(text);
    RunProgressBack(*this, clock_, text);
}

void CTorvikUpdateToolDlg::SetProgress(int position) {
    // The bar keeps its default 0 to 100 range, so 130 is shown as 100 and -5 as 0.
    Send(IdProgressBar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, 100)));
}

int CTorvikUpdateToolDlg::Progress() { return static_cast<int>(Send(IdProgressBar, PBM_GETPOS)); }

void CTorvikUpdateToolDlg::SetVersionInfoText(const std::u16string& text) { SetText(IdVersionInfo, text); }

void CTorvikUpdateToolDlg::SetDeviceInfoText(const std::u16string& text) { SetText(IdDeviceInfo, text); }

void CTorvikUpdateToolDlg::ClearVersions() { Send(IdVersionList, CB_RESETCONTENT); }

void CTorvikUpdateToolDlg::AppendVersion(const std::u16string& text) {
    // `item` outlives the synchronous send, and the combo stores its own copy of the string.
    const std::wstring item = Wide(text);
    Send(IdVersionList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void CTorvikUpdateToolDlg::SelectVersion(int index) { Send(IdVersionList, CB_SETCURSEL, static_cast<WPARAM>(index)); }

// CB_GETCOUNT returns CB_ERR (-1) on failure; max turns that into 0.
int CTorvikUpdateToolDlg::VersionCount() { return std::max(0, static_cast<int>(Send(IdVersionList, CB_GETCOUNT))); }

std::u16string CTorvikUpdateToolDlg::VersionText() {
    const HWND list = ::GetDlgItem(window_, IdVersionList);
    const int length = ::GetWindowTextLengthW(list);
    // An empty list text or a failed length query gives an empty string.
    if (length <= 0) {
        return {};
    }
    // One extra unit for the terminating zero that GetWindowTextW writes; the string is then cut
    // to the count actually copied, which can be shorter.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(list, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return FromWide(text);
}

// Only BST_CHECKED counts; an indeterminate box reads as unchecked.
bool CTorvikUpdateToolDlg::InternalTestChecked() { return Send(IdInternalTest, BM_GETCHECK) == BST_CHECKED; }

}  // namespace torvik
