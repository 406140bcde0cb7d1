#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "config/Version.h"
#include "platform/windows/NativeHandles.h"

namespace torvik::test {

// The tool's window title, with the version of this build.
inline const std::wstring kToolWindowTitle = L"Torvik 在线升级工具 V" TORVIK_VERSION_TEXT L"     ";

// A program started by the test, ended when the object goes.
class CChildProgram {
public:
    explicit CChildProgram(const std::wstring& path, std::wstring commandLine = {});
    ~CChildProgram();
    CChildProgram(const CChildProgram&) = delete;
    CChildProgram& operator=(const CChildProgram&) = delete;

    bool Started() const { return process_.valid(); }
    DWORD Id() const { return id_; }
    // Waits up to `timeoutMs` for the program to end; its exit code, or -1.
    long WaitForExit(DWORD timeoutMs);

private:
    UniqueKernelObject process_;
    DWORD id_ = 0;
};

// Waits until `done` holds, checking every few milliseconds; false if it
// still does not after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The top-level dialog window of process `processId` whose title is exactly
// `title`, or null.
HWND FindDialog(DWORD processId, const std::wstring& title);

// Reading and using another program's dialog through window messages.
class CDialogDriver {
public:
    explicit CDialogDriver(HWND dialog) : dialog_(dialog) {}

    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
    std::wstring Title() const { return TextOf(dialog_); }
    std::wstring Text(int id) const { return TextOf(Control(id)); }
    bool Enabled(int id) const { return ::IsWindowEnabled(Control(id)) != FALSE; }
    bool Visible(int id) const { return ::IsWindowVisible(Control(id)) != FALSE; }
    int Progress() const;
    void SetProgress(int position) const;
    std::vector<std::wstring> ListItems(int id) const;
    int Selected(int id) const;
    // Makes entry `index` of combo box `id` its selection (CB_SETCURSEL).
    void Select(int id, int index) const;
    // A click on a button as the mouse gives it; false, and no click, when
    // the button is disabled.
    bool Click(int id) const;
    // Asks the dialog to close as the close box does, without waiting.
    void RequestClose() const;

    static std::wstring TextOf(HWND window);

private:
    LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    HWND dialog_;
};

// A control's place in dialog units, worked back from pixels through the
// dialog's base units, which the dialog's client size in dialog units gives.
struct DuRect {
    int x, y, width, height;
    friend bool operator==(const DuRect&, const DuRect&) = default;
};

class CDialogUnits {
public:
    CDialogUnits(HWND dialog, int widthDu, int heightDu);
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }
    // Pixels (relative to the client area) to dialog units; -1 when no
    // whole number of dialog units gives exactly these pixels.
    DuRect FromPixels(const RECT& pixels) const;
    DuRect ControlRect(HWND dialog, HWND control) const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace torvik::test
