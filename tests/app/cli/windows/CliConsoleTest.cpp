// torvik-update.exe in a console, as a user meets it in a command prompt:
// the test program shares the console and its process group with the tool
// and presses Ctrl-C there (GenerateConsoleCtrlEvent), and reads what the
// tool wrote back from the console's screen. The server accepts and never
// answers, so the tool is waiting on it when Ctrl-C comes. ctest runs this
// program on a terminal of its own, which Wine makes the console.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test itself stays when Ctrl-C reaches everyone on the console.
BOOL WINAPI StayOnCtrlC(DWORD) { return TRUE; }

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    for (const char c : text) wide += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

// Everything on the console's screen.
std::wstring Screen() {
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring screen;
    if (::GetConsoleScreenBufferInfo(console, &info)) {
        screen.resize(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y));
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(console, screen.data(), static_cast<DWORD>(screen.size()), COORD{0, 0}, &read);
        screen.resize(read);
    }
    ::CloseHandle(console);
    return screen;
}

bool WaitFor(const std::function<bool()>& seen, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!seen()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The tool started on this console, in its process group, its standard
// output into `output` and its standard error on the console.
class CTool {
public:
    CTool(const std::string& arguments, const fs::path& output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out_ = ::CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + Wide(TORVIK_UPDATE_PROGRAM) + L"\" " + Wide(arguments);
        PROCESS_INFORMATION process{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process)) {
            ::CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    ~CTool() {
        if (process_ != nullptr) {
            ::TerminateProcess(process_, 1);
            ::WaitForSingleObject(process_, 5000);
            ::CloseHandle(process_);
        }
        if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
    }
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;

    bool Started() const { return process_ != nullptr; }
    // Its exit code once it ended within `limit`; STILL_ACTIVE otherwise.
    DWORD Wait(std::chrono::milliseconds limit) {
        if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process_, &code);
        ::CloseHandle(process_);
        process_ = nullptr;
        return code;
    }

private:
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE process_ = nullptr;
};

class CliConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD mode = 0;
        if (!::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
            GTEST_SKIP() << "no console: run this program on a terminal";
        }
        ASSERT_TRUE(::SetConsoleCtrlHandler(StayOnCtrlC, TRUE));
    }
    void TearDown() override { ::SetConsoleCtrlHandler(StayOnCtrlC, FALSE); }

    std::string Server() const { return "127.0.0.1:" + std::to_string(silent_.Port()); }

    CTempDir dir_;
    CLoopbackListener silent_;  // accepts into its backlog, never answers
};

// The console's code page is UTF-8 once the tool runs: the status text it
// writes to the console reads back as the same Chinese characters.
TEST_F(CliConsoleTest, TheToolsConsoleTextIsUtf8) {
    ASSERT_TRUE(::SetConsoleOutputCP(437));  // the tool has to set UTF-8 itself
    CTool tool("--server " + Server() + " versions", dir_.path() / "versions.txt");
    ASSERT_TRUE(tool.Started());
    const std::wstring fetching = L"\u6b63\u5728\u83b7\u53d6\u7248\u672c\u4fe1\u606f";  // 正在获取版本信息
    EXPECT_TRUE(WaitFor([&] { return Screen().find(fetching) != std::wstring::npos; }, 30s))
        << "the status text is not on the screen as itself";
    EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_EQ(tool.Wait(30s), 130u);
}

// Ctrl-C reaches the tool through its console handler: waiting on the
// server it stops at once, says so, and ends with an "interrupted" result,
// the summary and the exit code 130.
TEST_F(CliConsoleTest, CtrlCEndsTheWaitWithAnInterruptedResult) {
    const fs::path events = dir_.path() / "events.txt";
    CTool tool("--server " + Server() + " --json versions", events);
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(events).find("\"catalogue\"") != std::string::npos; }, 30s))
        << ReadFileText(events);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_EQ(tool.Wait(30s), 130u);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 10s) << "the wait on the server was not cut short";

    std::vector<nlohmann::json> said;
    std::istringstream lines(ReadFileText(events));
    for (std::string line; std::getline(lines, line);) said.push_back(nlohmann::json::parse(line));
    ASSERT_GE(said.size(), 3u);
    const auto notice = std::find_if(said.begin(), said.end(), [](const nlohmann::json& e) {
        return e["event"] == "notice" && e["message"].get<std::string>().find("interrupted") == 0;
    });
    EXPECT_NE(notice, said.end()) << "the interrupt was not told";
    const nlohmann::json& result = said[said.size() - 2];
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["outcome"], "interrupted");
    EXPECT_EQ(result["exit"], 130);
    EXPECT_EQ(said.back()["event"], "summary");
    EXPECT_EQ(said.back()["interrupted"], 1);
    EXPECT_EQ(said.back()["exit"], 130);
}

}  // namespace
}  // namespace torvik::test
