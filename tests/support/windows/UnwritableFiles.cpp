/*
 * Blocks writes to chosen files by holding each one open with read access and no sharing, so any
 * other open for writing fails with ERROR_SHARING_VIOLATION. The handles are kept in a per-thread
 * list, which the destructor empties to close them.
 */
#include "tests/support/UnwritableFiles.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/windows/NativeHandles.h"

namespace torvik::test {
namespace {

// The handles of this thread's unwritable files.
thread_local std::vector<Win32Handle> held;

}  // namespace

CUnwritableFiles::CUnwritableFiles() = default;

CUnwritableFiles::~CUnwritableFiles() { held.clear(); }

void CUnwritableFiles::Add(const std::filesystem::path& file) {
    // OPEN_ALWAYS creates a missing file; a handle that tests false, as when the folder is
    // missing, is not kept.
    Win32Handle handle(
        ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle) held.push_back(std::move(handle));
}

int CUnwritableFiles::WriteError() { return ERROR_SHARING_VIOLATION; }

int MissingFolderError() { return ERROR_PATH_NOT_FOUND; }

}  // namespace torvik::test
