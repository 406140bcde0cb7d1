/*
 * Drives another process's dialog from outside through window messages, and converts pixel
 * rectangles back to dialog units. CChildProgram starts a program and ends it if it is still
 * running when the object goes, while FindDialog locates that program's dialog by process id and
 * exact title, and WaitUntil polls for it to appear. CDialogDriver then reads and operates the
 * dialog's controls. Every message that waits for an answer goes through SendTo, so a hung target
 * makes a call fail with -1 instead of blocking the test. CDialogUnits derives the dialog's base
 * units from its client size and converts control rectangles back to dialog units.
 */
#include "tests/app/win32/DialogDriver.h"

#include <commctrl.h>

namespace torvik::test {
namespace {

// A sent message that the other program does not answer within this fails
// instead of hanging the test.
constexpr UINT kSendTimeoutMs = 5000;

// SMTO_ABORTIFHUNG plus the timeout turn a hung or slow receiver into -1. Callers such as TextOf
// and ListItems treat any result of zero or below as "nothing".
LRESULT SendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result) == 0) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

// The pixel offset that `du` dialog units give with base unit `base`.
int Scale(int du, int base, int divisor) { return ::MulDiv(du, base, divisor); }

// Tries the rounded guess and its two neighbours, because MulDiv rounds in both directions.
// Example with base 8 and divisor 4: 20 pixels gives a guess of 10, and Scale(10)=20 matches. 21
// pixels gives a guess of 11, but 10, 11 and 12 scale to 20, 22 and 24, so the result is -1.
int BackToDu(int pixels, int base, int divisor) {
    const int guess = ::MulDiv(pixels, divisor, base);
    for (int du = guess - 1; du <= guess + 1; ++du) {
        if (Scale(du, base, divisor) == pixels) {
            return du;
        }
    }
    return -1;
}

}  // namespace

// CreateProcessW may write into the command line, which is why commandLine is taken by value and
// passed through data(). An empty one becomes the quoted path, so the program sees it as its first
// argument. On failure process_ stays empty and id_ stays 0.
CChildProgram::CChildProgram(const std::wstring& path, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (commandLine.empty()) {
        commandLine = L"\"" + path + L"\"";
    }
    if (::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info)) {
        // Only the process handle is kept; the thread handle is closed when this scope ends.
        const UniqueKernelObject thread(info.hThread);
        process_.reset(info.hProcess);
        id_ = info.dwProcessId;
    }
}

// A zero-length wait tells whether the program is still running. Only then is it terminated with
// exit code 1 and waited on for up to 5 s.
CChildProgram::~CChildProgram() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

// Returns -1 both when the program never started and when it is still running after timeoutMs.
long CChildProgram::WaitForExit(DWORD timeoutMs) {
    if (!process_ || ::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
}

// done is checked before the clock, so a condition that already holds returns true even when
// timeoutMs is 0.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > end) {
            return false;
        }
        ::Sleep(5);
    }
    return true;
}

// The callback receives the Search through LPARAM and returns FALSE on the first match, which
// stops the enumeration. #32770 is the system dialog class.
HWND FindDialog(DWORD processId, const std::wstring& title) {
    struct Search {
        DWORD processId;
        const std::wstring* title;
        HWND found;
    } search{processId, &title, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t className[32] = {};
            ::GetClassNameW(window, className, 32);
            if (owner == s->processId && std::wstring(className) == L"#32770" &&
                CDialogDriver::TextOf(window) == *s->title) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Asks for the length first and allocates one extra character for the terminator. The text is then
// cut to the count actually copied, so a failed copy gives an empty string.
std::wstring CDialogDriver::TextOf(HWND window) {
    const LRESULT length = SendTo(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendTo(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

LRESULT CDialogDriver::Send(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendTo(Control(id), message, wParam, lParam);
}

// Control 1000 is read as a progress bar.
int CDialogDriver::Progress() const { return static_cast<int>(Send(1000, PBM_GETPOS)); }

void CDialogDriver::SetProgress(int position) const { Send(1000, PBM_SETPOS, static_cast<WPARAM>(position)); }

// A failed CB_GETCOUNT returns -1, which skips the loop. A failed CB_GETLBTEXT still adds an empty
// entry, so the indexes stay aligned with the list.
std::vector<std::wstring> CDialogDriver::ListItems(int id) const {
    std::vector<std::wstring> items;
    const LRESULT count = Send(id, CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = Send(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
        std::wstring item(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, L'\0');
        const LRESULT copied = Send(id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
        items.push_back(item);
    }
    return items;
}

int CDialogDriver::Selected(int id) const { return static_cast<int>(Send(id, CB_GETCURSEL)); }

void CDialogDriver::Select(int id, int index) const { Send(id, CB_SETCURSEL, static_cast<WPARAM>(index)); }

bool CDialogDriver::Click(int id) const {
    // What a click makes the button send, posted as the mouse's would be: the
    // test does not wait for the handler. Not BM_CLICK: that goes through the
    // button's mouse capture, which another program's window taking the
    // activation cancels, and the click is lost.
    const HWND button = Control(id);
    // True means the command was posted, not that the handler has run.
    return ::IsWindowEnabled(button) &&
           ::PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Returns before the dialog acts on the request.
void CDialogDriver::RequestClose() const { ::PostMessageW(dialog_, WM_CLOSE, 0, 0); }

// The client width equals widthDu × baseX / 4, so baseX = width × 4 / widthDu. For example, 400
// pixels over 200 units gives 8. Heights use 8 in the same way.
CDialogUnits::CDialogUnits(HWND dialog, int widthDu, int heightDu) {
    RECT client{};
    ::GetClientRect(dialog, &client);
    baseX_ = ::MulDiv(client.right, 4, widthDu);
    baseY_ = ::MulDiv(client.bottom, 8, heightDu);
}

// Width and height are converted from the pixel extent. Each of the four fields can be -1
// independently of the others.
DuRect CDialogUnits::FromPixels(const RECT& pixels) const {
    return DuRect{BackToDu(pixels.left, baseX_, 4), BackToDu(pixels.top, baseY_, 8),
                  BackToDu(pixels.right - pixels.left, baseX_, 4), BackToDu(pixels.bottom - pixels.top, baseY_, 8)};
}

// GetWindowRect gives screen coordinates; mapping both corners from the screen (null) into the
// dialog makes them relative to its client area.
DuRect CDialogUnits::ControlRect(HWND dialog, HWND control) const {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return FromPixels(rect);
}

}  // namespace torvik::test
