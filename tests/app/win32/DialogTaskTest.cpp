// The native dialog in this process, with tasks that record what they are
// asked to do: starting tasks, closing during an update, keeping the computer
// awake, and workers using the controls while the dialog goes away. The rules
// of starting a task are the core's, tested in tests/app/core.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/ControlTable.h"
#include "app/win32/TorvikUpdateToolDlg.h"
#include "config/Version.h"
#include "platform/Clock.h"
#include "tests/app/qt/RecordingTaskSet.h"

namespace torvik::test {
namespace {

constexpr DWORD kLimitMs = 20000;

// What SetThreadExecutionState was asked, in order.
std::mutex gStatesMutex;
std::vector<EXECUTION_STATE> gStates;

EXECUTION_STATE WINAPI RecordState(EXECUTION_STATE state) {
    std::lock_guard lock(gStatesMutex);
    gStates.push_back(state);
    return 0;
}

std::vector<EXECUTION_STATE> States() {
    std::lock_guard lock(gStatesMutex);
    return gStates;
}

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Handles this thread's messages until `done` holds.
template <typename Done>
bool PumpUntil(Done done, DWORD limitMs = kLimitMs) {
    const ULONGLONG end = ::GetTickCount64() + limitMs;
    while (!done()) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!::IsDialogMessageW(::GetActiveWindow(), &message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        if (::GetTickCount64() > end) return false;
        ::Sleep(1);
    }
    return true;
}

class DialogTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(gStatesMutex);
            gStates.clear();
        }
        log_.body = [](const std::string& task, IDialogControls& controls) {
            if (task != "Catalogue") return;
            controls.ClearVersions();
            controls.AppendVersion(u"V2.11");
            controls.AppendVersion(u"V2.10");
            controls.SelectVersion(0);
        };
        dialog_ = std::make_unique<CTorvikUpdateToolDlg>(::GetModuleHandleW(nullptr), clock_,
                                                         CRecordingTaskSet::Factory(log_), &RecordState);
        window_ = dialog_->Create();
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(WaitForIdle()) << "the opening catalogue did not end";
    }

    void TearDown() override {
        log_.gate.Open();
        // Every worker has left the dialog before it goes.
        EXPECT_TRUE(PumpUntil([&] { return log_.ended == static_cast<int>(log_.Calls().size()); }));
        dialog_.reset();
    }

    bool WaitForIdle() {
        return PumpUntil([&] { return !dialog_->TaskRunning(); });
    }

    // The button's click as its own window would report it, enabled or not
    // (a command queued from before it was disabled).
    void Clicked(int id) { ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(window_, id)) != FALSE; }

    // Answers the close question, once it shows, from another thread: the
    // question's own loop holds this one. Gives the question's text.
    std::future<std::wstring> AnswerCloseQuestion(int answer) {
        return std::async(std::launch::async, [this, answer] {
            HWND box = nullptr;
            const ULONGLONG end = ::GetTickCount64() + kLimitMs;
            while (::GetTickCount64() < end) {
                box = ::FindWindowW(L"#32770", Wide(CloseQuestionCaption).c_str());
                if (box != nullptr && box != window_) break;
                box = nullptr;
                ::Sleep(5);
            }
            if (box == nullptr) return std::wstring(L"(no question)");
            wchar_t text[256] = {};
            ::GetDlgItemTextW(box, 0xFFFF, text, 256);
            ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
            return std::wstring(text);
        });
    }

    CVirtualClock clock_;
    CTaskLog log_;
    std::unique_ptr<CTorvikUpdateToolDlg> dialog_;
    HWND window_ = nullptr;
};

// Each button starts its task, an update button with its parts and the
// version selected when it is clicked; a click on a disabled button while a
// task runs starts nothing, then or later.
TEST_F(DialogTaskTest, EachButtonStartsItsTaskAndASecondClickStartsNothing) {
    struct Case {
        int id;
        const char* task;
        bool fontLibrary;
        bool parameters;
    };
    const Case cases[] = {{1005, "DeviceInfo", false, false}, {1012, "Catalogue", false, false},
                          {1001, "Update", true, true},       {1018, "Update", true, false},
                          {1019, "Update", false, false},     {1020, "Update", false, true},
                          {1006, "Log", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The second entry, the catalogue having selected the first.
        ::SendDlgItemMessageW(window_, 1013, CB_SETCURSEL, 1, 0);
        const std::size_t before = log_.Calls().size();
        log_.gate.Close();
        Clicked(c.id);
        ASSERT_TRUE(PumpUntil([&] { return log_.Calls().size() == before + 1; }));
        for (const int other : {1005, 1012, 1001, 1006}) Clicked(other);
        log_.gate.Open();
        ASSERT_TRUE(WaitForIdle());
        const std::vector<TaskCall> calls = log_.Calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().task, c.task);
        EXPECT_EQ(calls.back().fontLibrary, c.fontLibrary);
        EXPECT_EQ(calls.back().parameters, c.parameters);
        EXPECT_EQ(calls.back().version,
                  calls.back().task == std::string("Update") ? ChooseVersion(u"V2.10") : ChosenVersion{});
    }
}

TEST_F(DialogTaskTest, TheComputerIsKeptAwakeWhileAnUpdateRunsOnly) {
    Clicked(1005);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(States().empty());

    const std::size_t before = log_.Calls().size();
    log_.gate.Close();
    Clicked(1001);
    ASSERT_TRUE(PumpUntil([&] { return log_.Calls().size() == before + 1; }));
    EXPECT_EQ(States(), std::vector<EXECUTION_STATE>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED});
    EXPECT_TRUE(dialog_->KeepingAwake());
    log_.gate.Open();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(States(), (std::vector<EXECUTION_STATE>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
    EXPECT_FALSE(dialog_->KeepingAwake());
}

TEST_F(DialogTaskTest, ClosingDuringAnOrdinaryTaskClosesAtOnce) {
    log_.gate.Close();
    Clicked(1006);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->TaskRunning(); }));
    ::PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window_); }));
}

TEST_F(DialogTaskTest, ClosingDuringAnUpdateAsksInChineseFirst) {
    log_.gate.Close();
    Clicked(1001);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->UpdateRunning(); }));

    std::future<std::wstring> question = AnswerCloseQuestion(IDNO);
    ::PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return question.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(question.get(), Wide(torvik::CloseQuestion));
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(::IsWindow(window_));
    EXPECT_TRUE(dialog_->UpdateRunning());

    question = AnswerCloseQuestion(IDYES);
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window_); }));
    EXPECT_EQ(question.get(), Wide(torvik::CloseQuestion));
}

TEST_F(DialogTaskTest, WorkerCallsFailAtOnceWhenTheDialogHasGone) {
    std::atomic<int> callsAfterClose{0};
    std::atomic<bool> closed{false};
    log_.body = [&](const std::string& task, IDialogControls& controls) {
        if (task != "DeviceInfo") return;
        // Busy on the controls while the dialog's thread closes the dialog.
        while (callsAfterClose < 200) {
            controls.ShowStatus(u"正在获取设备信息...");
            controls.SetProgress(controls.Progress() + 1);
            if (closed) ++callsAfterClose;
        }
    };
    const int endedBefore = log_.ended;
    Clicked(1005);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->TaskRunning(); }));
    ::DestroyWindow(window_);
    closed = true;
    // The dialog's thread handles nothing more, yet the worker's calls
    // return: none of them waits for it.
    const ULONGLONG end = ::GetTickCount64() + kLimitMs;
    while (log_.ended == endedBefore && ::GetTickCount64() < end) ::Sleep(5);
    ASSERT_EQ(log_.ended, endedBefore + 1) << "the worker is stuck on a control";
}

TEST_F(DialogTaskTest, OpeningSetsTheWindowIconsAndTitle) {
    EXPECT_NE(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(window_, WM_GETICON, ICON_SMALL, 0), 0);
    wchar_t title[64] = {};
    ::GetWindowTextW(window_, title, 64);
    EXPECT_EQ(std::wstring(title), L"Torvik 在线升级工具 V" TORVIK_VERSION_TEXT L"     ");
}

// The header picture: the one static control showing a bitmap.
HWND Picture(HWND dialog) {
    HWND found = nullptr;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) found = child;
    }
    return found;
}

TEST_F(DialogTaskTest, TheHeaderBitmapIsDrawnAtItsOwnSizeNotStretched) {
    const HWND picture = Picture(window_);
    ASSERT_NE(picture, nullptr);
    const auto bitmap = reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(::GetObjectW(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 480);
    EXPECT_EQ(info.bmHeight, 215);
    // A control of another size than the bitmap (as other fonts and DPI make
    // it), smaller so the bitmap covers it: the middle of the bitmap, pixel
    // for pixel.
    const int width = 300;
    const int height = 150;
    ::SetWindowPos(picture, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    const HDC screen = ::GetDC(nullptr);
    const HDC drawn = ::CreateCompatibleDC(screen);
    const HBITMAP drawnBits = ::CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ oldDrawn = ::SelectObject(drawn, drawnBits);
    ::SendMessageW(picture, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(drawn), PRF_CLIENT | PRF_ERASEBKGND);
    const HDC source = ::CreateCompatibleDC(screen);
    const HGDIOBJ oldSource = ::SelectObject(source, bitmap);
    const int dx = (info.bmWidth - width) / 2;
    const int dy = (info.bmHeight - height) / 2;
    int differing = 0;
    for (int y = 0; y < height; y += 3) {
        for (int x = 0; x < width; x += 3) {
            if (::GetPixel(drawn, x, y) != ::GetPixel(source, x + dx, y + dy)) ++differing;
        }
    }
    ::SelectObject(source, oldSource);
    ::DeleteDC(source);
    ::SelectObject(drawn, oldDrawn);
    ::DeleteObject(drawnBits);
    ::DeleteDC(drawn);
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace torvik::test
