// A build with a firmware key under Wine, as its user meets it: choosing an
// older version than the interface runs asks a Yes/No question in a message
// box owned by the dialog, No by default; only Yes writes. The tool runs with
// --signed against a repository the test vendor key signed.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/win32/DialogDriver.h"
#include "tests/support/OlderVersionAnswers.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kOpenTimeoutMs = 30000;
constexpr DWORD kTaskTimeoutMs = 120000;

fs::path ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// The visible message box of process `processId` whose owner is `owner`, or null.
HWND FindOwnedBox(DWORD processId, HWND owner) {
    struct Search {
        DWORD processId;
        HWND owner;
        HWND found;
    } search{processId, owner, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t className[32] = {};
            ::GetClassNameW(window, className, 32);
            if (process == s->processId && std::wstring(className) == L"#32770" && window != s->owner &&
                ::GetWindow(window, GW_OWNER) == s->owner && ::IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window's text as the system keeps it for another program's window, without
// a message to its thread.
std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    const int length = ::GetWindowTextW(window, text, 512);
    return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The texts of the box's static controls that have one (the icon has none).
std::vector<std::wstring> StaticTexts(HWND box) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t className[32] = {};
            ::GetClassNameW(child, className, 32);
            const std::wstring text = WindowText(child);
            if (std::wstring(className) == L"Static" && !text.empty()) {
                reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// How many lines of the tool's trace beside it are exactly `line`.
long TraceCount(const std::string& line) {
    const std::vector<std::string> lines = TraceTexts(ProgramDirectory() / "log.bin");
    return static_cast<long>(std::count(lines.begin(), lines.end(), line));
}

const std::string kRefused = "Firmware refused: security version 1 below the installed V2.11's 4";
const std::string kAllowed = "Firmware older than installed, allowed: security version 1 below the installed V2.11's 4";

// The ids of the box's buttons, in their order.
std::vector<int> ButtonIds(HWND box) {
    std::vector<int> ids;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t className[32] = {};
            ::GetClassNameW(child, className, 32);
            if (std::wstring(className) == L"Button") {
                reinterpret_cast<std::vector<int>*>(param)->push_back(::GetDlgCtrlID(child));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ids));
    return ids;
}

class OlderVersionDialog : public ::testing::TestWithParam<OlderVersionAnswerCase> {};

TEST_P(OlderVersionDialog, OnlyYesWritesTheOlderVersion) {
    const OlderVersionAnswerCase& c = GetParam();
    const long refusedBefore = TraceCount(kRefused);
    const long allowedBefore = TraceCount(kAllowed);
    const std::wstring path = (ProgramDirectory() / L"torvik_tool_under_test.exe").wstring();
    CChildProgram program(path, L"\"" + path + L"\" --signed");
    ASSERT_TRUE(program.Started());
    HWND dialog = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = FindDialog(program.Id(), kToolWindowTitle)) != nullptr; }, kOpenTimeoutMs));
    const CDialogDriver driver(dialog);
    const auto idle = [&] { return driver.Enabled(1006) && (driver.ListItems(1013).empty() || driver.Enabled(1001)); };
    ASSERT_TRUE(WaitUntil(idle, kTaskTimeoutMs)) << "the catalogue did not finish";
    const std::vector<std::wstring> versions = driver.ListItems(1013);
    const auto older = std::find(versions.begin(), versions.end(), L"V2.01");
    ASSERT_NE(older, versions.end()) << "the signed catalogue was not shown";
    driver.Select(1013, static_cast<int>(older - versions.begin()));
    ASSERT_EQ(driver.Text(1013), L"V2.01");
    ASSERT_TRUE(driver.Click(1001));

    // Found once the box has filled in its text.
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            box = FindOwnedBox(program.Id(), dialog);
            return box != nullptr && !StaticTexts(box).empty();
        },
        kTaskTimeoutMs))
        << "no question owned by the dialog";
    EXPECT_EQ(WindowText(box), L"Torvik 在线升级工具");
    EXPECT_EQ(StaticTexts(box),
              std::vector<std::wstring>{L"所选版本 V2.01 比设备当前固件 V2.11 旧，确定要写入旧版本吗？"});
    // Yes and No (their texts are the system's, in its language), No the
    // default push button and the one the keyboard is on.
    EXPECT_EQ(ButtonIds(box), (std::vector<int>{IDYES, IDNO}));
    const auto buttonType = [&](int id) { return ::GetWindowLongW(::GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK; };
    EXPECT_EQ(buttonType(IDNO), BS_DEFPUSHBUTTON);
    EXPECT_EQ(buttonType(IDYES), BS_PUSHBUTTON);
    GUITHREADINFO keyboard{};
    keyboard.cbSize = sizeof keyboard;
    ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &keyboard));
    EXPECT_EQ(keyboard.hwndFocus, ::GetDlgItem(box, IDNO));
    // Modal to the dialog, whose thread still answers while the worker waits.
    EXPECT_FALSE(::IsWindowEnabled(dialog));
    DWORD_PTR ignored = 0;
    EXPECT_NE(::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
    EXPECT_FALSE(driver.Enabled(1001));

    const CDialogDriver question(box);
    switch (c.answer) {
        case OlderVersionAnswer::No:
            ASSERT_TRUE(question.Click(IDNO));
            break;
        case OlderVersionAnswer::Yes:
            ASSERT_TRUE(question.Click(IDYES));
            break;
        case OlderVersionAnswer::EnterOnTheDefault:
            // Where the keyboard is, as a key press arrives.
            ::PostMessageW(keyboard.hwndFocus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            ::PostMessageW(keyboard.hwndFocus, WM_KEYUP, VK_RETURN, 0xC01C0001);
            break;
    }
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box); }, kOpenTimeoutMs)) << "the question is still shown";
    ASSERT_TRUE(WaitUntil(idle, kTaskTimeoutMs)) << "the update did not end";
    EXPECT_TRUE(::IsWindowEnabled(dialog));
    const std::wstring status = driver.Text(1002);
    if (c.written) {
        EXPECT_EQ(status.rfind(L"更新成功. (", 0), 0u);
    } else {
        EXPECT_EQ(status.rfind(L"更新失败. (", 0), 0u);
    }
    EXPECT_EQ(TraceCount(kRefused) - refusedBefore, c.written ? 0 : 1);
    EXPECT_EQ(TraceCount(kAllowed) - allowedBefore, c.written ? 1 : 0);
    // The interface's firmware as the dialog reads it back.
    ASSERT_TRUE(driver.Click(1005));
    ASSERT_TRUE(WaitUntil([&] { return !driver.Enabled(1005); }, kOpenTimeoutMs));
    ASSERT_TRUE(WaitUntil(idle, kTaskTimeoutMs));
    const std::wstring firmware = c.written ? L"固件版本：\r\nV2.01\r\n" : L"固件版本：\r\nV2.11\r\n";
    EXPECT_NE(driver.Text(1016).find(firmware), std::wstring::npos);

    driver.RequestClose();
    EXPECT_EQ(program.WaitForExit(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, OlderVersionDialog, ::testing::ValuesIn(kOlderVersionAnswers),
                         OlderVersionAnswerName);

}  // namespace
}  // namespace torvik::test
