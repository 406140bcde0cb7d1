#include "tests/support/UnwritableFiles.h"

#include <windows.h>

#include <vector>

namespace torvik::test {
namespace {

// The handles of this thread's unwritable files.
thread_local std::vector<HANDLE> held;

}  // namespace

UnwritableFiles::UnwritableFiles() = default;

UnwritableFiles::~UnwritableFiles() {
    for (HANDLE handle : held) ::CloseHandle(handle);
    held.clear();
}

void UnwritableFiles::Add(const std::filesystem::path& file) {
    const HANDLE handle =
        ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) held.push_back(handle);
}

int UnwritableFiles::WriteError() { return ERROR_SHARING_VIOLATION; }

int MissingFolderError() { return ERROR_PATH_NOT_FOUND; }

}  // namespace torvik::test
