/*
 * Chooses where the tool keeps its files: the executable's own folder when a file can be created
 * there, otherwise a TorvikUpdateTool folder under the user's local application data.
 * ExecutableDirectory finds the folder, Writable probes it, and PickWindowsOutputDirectory chooses
 * between the two folders.
 */
#include "platform/ProgramDirectory.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "platform/SystemOutputDirectory.h"
#include "platform/windows/CodePageText.h"
#include "platform/windows/NativeHandles.h"
#include "platform/windows/WindowsPaths.h"

namespace torvik {
namespace {

// Whether a file can be made in `directory` now (folder permissions on Windows
// are only known by trying).
bool Writable(const std::wstring& directory) {
    const std::wstring probe = directory + L"~torvik-write-probe.tmp";
    // Delete-on-close removes the probe file once the handle closes, and OPEN_ALWAYS lets a
    // leftover probe count as well.
    const Win32Handle file(::CreateFileW(probe.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.valid();
}

std::string LocalAppData() {
    wchar_t path[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the folder if it is missing; a failure gives an empty string.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) return {};
    return Utf8Path(path);
}

}  // namespace

std::wstring ExecutableDirectory() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut. The buffer then doubles (260,
        // 520 and so on), and the function gives up once the size is at least 32768.
        if (length < path.size()) {
            const std::wstring full(path.data(), length);
            const std::size_t slash = full.rfind(L'\\');
            // The result keeps its trailing backslash, so file names can be appended to it
            // directly.
            return slash == std::wstring::npos ? std::wstring{} : full.substr(0, slash + 1);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::string SystemOutputDirectory() {
    const std::wstring own = ExecutableDirectory();
    const bool writable = !own.empty() && Writable(own);
    const std::string chosen = PickWindowsOutputDirectory(Utf8Path(own), writable, writable ? "" : LocalAppData());
    // The program folder already exists. Only the fallback folder is created, and it is fine if it
    // already exists.
    if (chosen.empty() || writable) return chosen;
    const std::wstring folder = WidePath(chosen);
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    return chosen;
}

ProgramFolders SystemProgramFolders() {
    const std::wstring own = ExecutableDirectory();
    ProgramFolders folders;
    folders.program = Utf8Path(own);
    folders.programWritable = !own.empty() && Writable(own);
    // The state folder always goes under local application data and is not created here.
    folders.state = PickWindowsOutputDirectory({}, false, LocalAppData());
    return folders;
}

std::string PickWindowsOutputDirectory(const std::string& programDirectory, bool programDirectoryWritable,
                                       const std::string& localAppData) {
    if (programDirectoryWritable) return programDirectory;
    if (localAppData.empty()) return {};
    const bool separated = localAppData.back() == '\\' || localAppData.back() == '/';
    return localAppData + (separated ? "" : "\\") + "TorvikUpdateTool\\";
}

}  // namespace torvik
