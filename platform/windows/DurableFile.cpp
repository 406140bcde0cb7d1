/*
 * Replaces a file by writing and flushing the bytes to the path plus ".new", then renaming that
 * file over the target with write-through. Returns 0 or the Win32 error code, and removes the
 * temporary file on any error.
 */
#include "platform/DurableFile.h"

#include <algorithm>
#include <string>

#include "platform/windows/NativeHandles.h"

namespace torvik {
namespace {

DWORD WriteNewFile(const std::wstring& path, std::span<const std::uint8_t> bytes) {
    // CREATE_ALWAYS truncates a leftover .new file, and share mode 0 keeps other openers out while
    // it is written.
    const Win32Handle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return ::GetLastError();
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return ::GetLastError();
        // A write that makes no progress and reports no error would loop forever, so it counts as
        // a write fault.
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return ::FlushFileBuffers(file.get()) ? 0 : ::GetLastError();
}

}  // namespace

int ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::wstring temporary = path.wstring() + L".new";
    DWORD error = WriteNewFile(temporary, bytes);
    // Write-through: the call returns once the rename is on the disk.
    if (error == 0 &&
        !::MoveFileExW(temporary.c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != 0) ::DeleteFileW(temporary.c_str());
    return static_cast<int>(error);
}

}  // namespace torvik
