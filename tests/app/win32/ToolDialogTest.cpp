// The simulated tool as a user meets it under Wine: its real window, driven
// through window messages from this program, with the reference server of
// the test run behind it.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/win32/DialogDriver.h"
#include "tests/support/ExpectedDialogLayout.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Tests the tool under test from outside its process, driving its dialog through a CDialogDriver
// with the reference server named by TORVIK_DIALOG_SERVER behind it. SetUp starts the program,
// finds its window and waits until the opening catalogue task has ended. Each test then starts a
// task by clicking a button, takes 1005 going disabled as the sign that a task has started, and
// waits for Idle again. TearDown closes whatever window is still open. The server's state
// directory holds the repository files, a port file and the stop and stopped files, and the last
// test stops the server, so it relies on gtest running the tests in the order they are defined.
constexpr DWORD kOpenTimeoutMs = 30000;
constexpr DWORD kTaskTimeoutMs = 120000;

// Copies each UTF-16 code unit into a wchar_t, which on Windows is also 16 bits, so the layout
// table's texts compare unchanged with window texts.
std::wstring W(const char16_t* text) {
    const std::u16string view(text);
    return std::wstring(view.begin(), view.end());
}

// Gives an empty path when the variable is unset, which SetUp rejects before starting anything.
fs::path ServerState() {
    const char* state = std::getenv("TORVIK_DIALOG_SERVER");
    return state != nullptr ? fs::path(state) : fs::path();
}

fs::path ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// Turns each byte into one wchar_t, so it is right only for ASCII: "V2.11" becomes L"V2.11".
std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class ToolDialogTest : public ::testing::Test {
protected:
    // Any fatal failure here returns before driver_ is set, so TearDown leaves that program
    // unclosed.
    void SetUp() override {
        ASSERT_FALSE(ServerState().empty()) << "TORVIK_DIALOG_SERVER is not set";
        program_ = std::make_unique<CChildProgram>((ProgramDirectory() / L"torvik_tool_under_test.exe").wstring());
        ASSERT_TRUE(program_->Started());
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialog(program_->Id(), kToolWindowTitle)) != nullptr; },
                              kOpenTimeoutMs))
            << "no window titled as the tool";
        driver_ = std::make_unique<CDialogDriver>(dialog);
        ASSERT_TRUE(WaitForIdle()) << "the catalogue did not finish";
    }

    // Tests that end the program themselves leave no window, so nothing more is checked for them
    // here.
    void TearDown() override {
        if (driver_ != nullptr && ::IsWindow(driver_->Dialog())) {
            driver_->RequestClose();
            EXPECT_EQ(program_->WaitForExit(10000), 0);
        }
    }

    // Idle: the task has enabled its controls again, the start-update
    // button last when the list has versions.
    bool Idle() { return driver_->Enabled(1006) && (driver_->ListItems(1013).empty() || driver_->Enabled(1001)); }
    bool WaitForIdle() {
        return WaitUntil([&] { return Idle(); }, kTaskTimeoutMs);
    }

    // Click fails on a disabled button; without the wait for 1005, a test could read Idle before
    // the task had taken the controls.
    void StartTask(int button) {
        ASSERT_TRUE(driver_->Click(button)) << "button " << button << " is disabled";
        ASSERT_TRUE(WaitUntil([&] { return !driver_->Enabled(1005); }, kOpenTimeoutMs)) << "no task started";
    }

    // ASSERT_NO_FATAL_FAILURE stops the test at a failed start instead of waiting out the 120 s
    // idle timeout.
    void RunTask(int button) {
        ASSERT_NO_FATAL_FAILURE(StartTask(button));
        ASSERT_TRUE(WaitForIdle()) << "the task did not end";
    }

    // A map keyed by control id lets a mismatch report which control differs.
    std::map<int, bool> EnabledStates() {
        std::map<int, bool> states;
        for (const int id : {1001, 1005, 1006, 1012, 1013, 1017, 1018, 1019, 1020}) {
            states[id] = driver_->Enabled(id);
        }
        return states;
    }

    std::unique_ptr<CChildProgram> program_;
    std::unique_ptr<CDialogDriver> driver_;
};

TEST_F(ToolDialogTest, OpeningShowsTheTitleAndTheServersCatalogue) {
    EXPECT_EQ(driver_->Title(), kToolWindowTitle);
    EXPECT_EQ(driver_->Text(1003), Widened(test::ReadFileText(ServerState() / "repository" / "info.txt")));
    std::vector<std::wstring> listed;
    std::istringstream names(test::ReadFileText(ServerState() / "repository" / "versions.txt"));
    for (std::string name; std::getline(names, name);) listed.push_back(Widened(name));
    EXPECT_EQ(driver_->ListItems(1013), listed);
    EXPECT_EQ(driver_->Selected(1013), 0);
    EXPECT_EQ(driver_->Text(1013), L"V2.11");
    EXPECT_EQ(driver_->Text(1002), L"");
    EXPECT_EQ(driver_->Progress(), 0);
    // At opening the three controls 1018 to 1020 are disabled and every other listed control is
    // enabled.
    const std::map<int, bool> idle = {{1001, true}, {1005, true},  {1006, true},  {1012, true}, {1013, true},
                                      {1017, true}, {1018, false}, {1019, false}, {1020, false}};
    EXPECT_EQ(EnabledStates(), idle);
}

// Win32 class and button or static type of each kind of control.
struct Win32Kind {
    const wchar_t* className;
    LONG typeMask;
    LONG type;
};

// A control matches when its style ANDed with typeMask equals type. For Button the
// BS_DEFPUSHBUTTON bit is masked out, so the default button (style 1) still matches BS_PUSHBUTTON
// (0). A zero mask accepts any style, 0x3 keeps the combo box's drop style bits, and the empty
// class name returned after the switch matches no control.
Win32Kind KindOf(SeenKind kind) {
    switch (kind) {
        case SeenKind::Button:
            return {L"Button", BS_TYPEMASK & ~BS_DEFPUSHBUTTON, BS_PUSHBUTTON};
        case SeenKind::GroupBox:
            return {L"Button", BS_TYPEMASK, BS_GROUPBOX};
        case SeenKind::CheckBox:
            return {L"Button", BS_TYPEMASK, BS_AUTOCHECKBOX};
        case SeenKind::Label:
            return {L"Static", SS_TYPEMASK, SS_LEFT};
        case SeenKind::Picture:
            return {L"Static", SS_TYPEMASK, SS_BITMAP};
        case SeenKind::ProgressBar:
            return {L"msctls_progress32", 0, 0};
        case SeenKind::EditBox:
            return {L"Edit", ES_MULTILINE | ES_READONLY, ES_MULTILINE | ES_READONLY};
        case SeenKind::ComboBox:
            return {L"ComboBox", 0x3, CBS_DROPDOWNLIST};
    }
    return {L"", 0, 0};
}

// Returns the first child in z order whose static type bits equal SS_BITMAP; layout entries with
// id -1 are looked up this way.
HWND PictureOf(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return child;
    }
    return nullptr;
}

TEST_F(ToolDialogTest, ControlsHaveTheirKindPlaceTextAndVisibilityInDialogUnits) {
    const HWND dialog = driver_->Dialog();
    // The 429 by 321 size lets pixel rectangles be converted back into dialog units.
    const CDialogUnits units(dialog, 429, 321);
    RECT client{};
    ::GetClientRect(dialog, &client);
    EXPECT_EQ(units.FromPixels(client), (DuRect{0, 0, 429, 321}));
    EXPECT_EQ(::GetWindowLongW(dialog, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU, 0);

    // Each control must come directly after the one before it in the window list.
    HWND previous = nullptr;
    for (const ExpectedControl& e : ExpectedDialogLayout()) {
        SCOPED_TRACE(e.id);
        const HWND control = e.id == -1 ? PictureOf(dialog) : driver_->Control(e.id);
        ASSERT_NE(control, nullptr);
        // Template order is tab and z order.
        if (previous != nullptr) {
            EXPECT_EQ(::GetWindow(previous, GW_HWNDNEXT), control);
        }
        previous = control;

        wchar_t className[64] = {};
        ::GetClassNameW(control, className, 64);
        const Win32Kind kind = KindOf(e.kind);
        EXPECT_EQ(std::wstring(className), kind.className);
        EXPECT_EQ(::GetWindowLongW(control, GWL_STYLE) & kind.typeMask, kind.type);
        // The catalogue has filled the version box and list by now.
        const bool filledByTasks = e.id == 1003 || e.id == 1013 || e.id == 1016;
        if (e.text != nullptr && !filledByTasks && e.kind != SeenKind::Picture) {
            EXPECT_EQ(CDialogDriver::TextOf(control), W(e.text));
        }
        EXPECT_EQ(::IsWindowVisible(control) != FALSE, e.visible);

        // The control's rectangle is measured relative to the dialog's client area, in dialog
        // units.
        DuRect place = units.ControlRect(dialog, control);
        if (e.kind == SeenKind::ComboBox) {
            // The closed box is as high as its font needs; the template's
            // height is the dropped list's.
            place.height = e.height;
        }
        EXPECT_EQ(place, (DuRect{e.x, e.y, e.width, e.height}));
    }
    EXPECT_EQ(::GetWindowLongW(driver_->Control(1), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    // A nonzero handle shows that button 1012 carries an icon and the picture a bitmap.
    EXPECT_NE(::SendMessageW(driver_->Control(1012), BM_GETIMAGE, IMAGE_ICON, 0), 0);
    EXPECT_NE(::SendMessageW(PictureOf(dialog), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

TEST_F(ToolDialogTest, DeviceReadoutShowsTheSimulatedUnit) {
    RunTask(1005);
    EXPECT_EQ(driver_->Text(1016), L"序列号：\r\nTV20240001\r\n\r\n固件版本：\r\nV2.01\r\n\r\n硬件版本：\r\nHW-A3");
    EXPECT_EQ(driver_->Text(1002), L"获取设备信息成功");
    EXPECT_EQ(driver_->Progress(), 0);
}

TEST_F(ToolDialogTest, FullUpdateWritesTheSelectedVersionWithProgress) {
    int highest = 0;
    bool allOffWhileRunning = true;
    // The highest progress seen while the task runs must pass 50, so the bar is shown to have
    // moved.
    ASSERT_NO_FATAL_FAILURE(StartTask(1001));
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Idle()) return true;
            highest = std::max(highest, driver_->Progress());
            // CControls are disabled from 1012 to 1001 and enabled again from
            // 1012 on. 1001 off when read first and 1012 off when read last
            // bracket a time in which all six must be off.
            const bool lastOff = !driver_->Enabled(1001);
            std::vector<bool> middle;
            for (const int id : {1005, 1017, 1006, 1013}) middle.push_back(driver_->Enabled(id));
            const bool firstOff = !driver_->Enabled(1012);
            if (lastOff && firstOff) {
                for (const bool enabled : middle) allOffWhileRunning = allOffWhileRunning && !enabled;
            }
            return false;
        },
        kTaskTimeoutMs));
    EXPECT_GT(highest, 50);
    EXPECT_TRUE(allOffWhileRunning);
    // rfind from position 0 tests for a prefix; the streamed length helps when the text differs.
    EXPECT_EQ(driver_->Text(1002).rfind(L"更新成功. (", 0), 0u) << driver_->Text(1002).size();
    EXPECT_EQ(driver_->Progress(), 0);

    // The readout after the update shows that the selected V2.11 was written.
    RunTask(1005);
    EXPECT_NE(driver_->Text(1016).find(L"固件版本：\r\nV2.11\r\n"), std::wstring::npos);
}

TEST_F(ToolDialogTest, LogRetrievalSavesTheUnitsLogBesideTheProgram) {
    // Names ending in "_log.bin" count; the length test excludes a name that is only the suffix.
    // Old ones are removed first, so exactly one must appear.
    const auto savedLogs = [] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(ProgramDirectory())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "_log.bin") == 0) found.push_back(entry.path());
        }
        return found;
    };
    for (const fs::path& old : savedLogs()) fs::remove(old);

    RunTask(1006);
    EXPECT_EQ(driver_->Text(1002), L"获取日志成功.");
    const std::vector<fs::path> logs = savedLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(test::ReadFileText(logs[0]),
              "0000.000 power on, bios 1.02\r\n0000.412 line 115200 8N1\r\n"
              "0012.930 vehicle bus: no answer\r\n0013.001 idle\r\n");
    // The tool's own trace file stays beside the program alongside the saved log.
    EXPECT_TRUE(fs::exists(ProgramDirectory() / "log.bin"));
}

TEST_F(ToolDialogTest, ClosingDuringAnUpdateAsksThenEndsTheProgramWithoutWaitingForIt) {
    ASSERT_NO_FATAL_FAILURE(StartTask(1001));
    driver_->RequestClose();
    HWND question = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (question = FindDialog(program_->Id(), L"Torvik 在线升级工具")) != nullptr; },
                          kOpenTimeoutMs))
        << "no question before closing";
    // The update still holds the controls as the user says yes: the program
    // ends under a running worker, at once and cleanly.
    const bool updateRunning = !driver_->Enabled(1005) && driver_->Text(1002).rfind(L"更新成功", 0) != 0;
    ::PostMessageW(question, WM_COMMAND, IDYES, 0);
    EXPECT_EQ(program_->WaitForExit(10000), 0);
    EXPECT_TRUE(updateRunning) << "the update ended before the close";
    EXPECT_FALSE(::IsWindow(driver_->Dialog()));
}

TEST_F(ToolDialogTest, ClosingWhileATaskWaitsOnASilentServerEndsTheProgramAtOnce) {
    // A second tool whose server takes the connection and never answers: its
    // opening catalogue waits 40 s per attempt.
    const CLoopbackListener silent;
    const CTempDir state;
    // The port file names the listener that accepts and never replies.
    std::ofstream(state.path() / "port") << silent.Port() << "\n";
    ::SetEnvironmentVariableW(L"TORVIK_DIALOG_SERVER", state.path().wstring().c_str());
    // The child takes the environment at creation, so the variable points at the silent state only
    // around this line and is restored for the fixture.
    CChildProgram stuck((ProgramDirectory() / L"torvik_tool_under_test.exe").wstring());
    ::SetEnvironmentVariableW(L"TORVIK_DIALOG_SERVER", ServerState().wstring().c_str());
    ASSERT_TRUE(stuck.Started());
    HWND dialog = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = FindDialog(stuck.Id(), kToolWindowTitle)) != nullptr; }, kOpenTimeoutMs));
    const CDialogDriver window(dialog);
    // 1005 is disabled while the catalogue task waits on the silent server.
    ASSERT_TRUE(WaitUntil([&] { return !window.Enabled(1005); }, kOpenTimeoutMs)) << "no catalogue task";
    window.RequestClose();
    // Ended cleanly, long before its worker could.
    EXPECT_EQ(stuck.WaitForExit(10000), 0);
}

// Last, as it stops the server: the update fails at its first exchange, and
// the bar runs back from where it stood, one step at a time.
TEST_F(ToolDialogTest, ServerGoneFailsTheUpdateAndRunsTheBarBack) {
    // The server answers the stop file by creating "stopped".
    std::ofstream(ServerState() / "stop") << "stop\n";
    ASSERT_TRUE(WaitUntil([] { return fs::exists(ServerState() / "stopped"); }, 10000)) << "the server still runs";

    // 37 gives a known position from which the run-back must start or below which it must begin.
    driver_->SetProgress(37);
    ASSERT_EQ(driver_->Progress(), 37);
    std::vector<int> runBack;  // positions seen under the numbered failure text
    ASSERT_NO_FATAL_FAILURE(StartTask(1001));
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Only positions shown with the numbered failure text count, and repeats are dropped,
            // so a run-back from 37 reads, for example, 37, 30, 20, 10, 0.
            if (driver_->Text(1002) == L"更新失败.(30)") {
                const int position = driver_->Progress();
                if (runBack.empty() || runBack.back() != position) runBack.push_back(position);
            }
            return Idle();
        },
        kTaskTimeoutMs));
    // At least five distinct positions, each lower than the one before and ending at 0, show a
    // stepwise run-back rather than a jump.
    ASSERT_GE(runBack.size(), 5u) << "the run-back was not seen";
    EXPECT_LE(runBack.front(), 37);
    EXPECT_EQ(runBack.back(), 0);
    for (std::size_t i = 1; i < runBack.size(); ++i) EXPECT_LT(runBack[i], runBack[i - 1]);
    const std::wstring last = driver_->Text(1002);
    // After the run-back the status changes to the failure text with the timing appended.
    EXPECT_EQ(last.rfind(L"更新失败. (0 分 ", 0), 0u);
    EXPECT_EQ(driver_->Progress(), 0);
    EXPECT_TRUE(driver_->Enabled(1001));
}

}  // namespace
}  // namespace torvik::test
