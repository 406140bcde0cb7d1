// The installer as a user runs it: silently, then the installed tool, then
// the uninstaller, each checked by what it leaves on the machine.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/win32/DialogDriver.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

fs::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path result;
    if (::SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) result = path;
    ::CoTaskMemFree(path);
    return result;
}

bool UninstallEntryExists() {
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TorvikUpdateTool",
                                           0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (status == ERROR_SUCCESS) ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

long RunAndWait(const fs::path& program, const std::wstring& arguments) {
    const std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    CChildProgram run(program.wstring(), commandLine);
    EXPECT_TRUE(run.Started()) << program.string();
    return run.WaitForExit(120000);
}

TEST(Installer, InstallsSilentlyStartsTheToolAndUninstalls) {
    const char* installer = std::getenv("TORVIK_INSTALLER");
    ASSERT_NE(installer, nullptr) << "TORVIK_INSTALLER is not set";
    const fs::path folder = KnownFolder(FOLDERID_ProgramFiles) / L"Torvik Update Tool";
    const fs::path tool = folder / L"TorvikUpdateTool.exe";
    const fs::path shortcut = KnownFolder(FOLDERID_CommonPrograms) / L"Torvik Update Tool.lnk";

    ASSERT_EQ(RunAndWait(fs::path(installer), L"/S"), 0);
    EXPECT_TRUE(fs::exists(tool));
    EXPECT_TRUE(fs::exists(folder / L"Uninstall.exe"));
    // The command line beside it, runnable from the folder.
    EXPECT_EQ(RunAndWait(folder / L"torvik-update.exe", L"--version"), 0);
    EXPECT_TRUE(fs::exists(shortcut));
    EXPECT_TRUE(UninstallEntryExists());

    {
        CChildProgram program(tool.wstring());
        ASSERT_TRUE(program.Started());
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialog(program.Id(), kToolWindowTitle)) != nullptr; }, 30000));
        const CDialogDriver driver(dialog);
        // The catalogue task ends, whether or not a server answers.
        ASSERT_TRUE(WaitUntil([&] { return driver.Enabled(1006); }, 120000));
        driver.RequestClose();
        EXPECT_EQ(program.WaitForExit(10000), 0);
    }

    // The uninstaller copies itself away and returns at once; its copy
    // removes the files.
    ASSERT_EQ(RunAndWait(folder / L"Uninstall.exe", L"/S"), 0);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(folder); }, 60000)) << "the program folder stays";
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(UninstallEntryExists());
}

}  // namespace
}  // namespace torvik::test
