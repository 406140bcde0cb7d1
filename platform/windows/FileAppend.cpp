#include "platform/FileAppend.h"

#include <windows.h>

#include <climits>

#include "platform/windows/CodePageText.h"
#include "platform/windows/NativeHandles.h"

namespace torvik {
namespace {

int WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            return static_cast<int>(::GetLastError());
        }
        if (written == 0) return ERROR_WRITE_FAULT;  // no progress and no error: give up rather than spin
        done += written;
    }
    return 0;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int AppendToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
    // Every sharing mode, delete too: a reader that may remove or rename the
    // file (a log viewer, a rotation) must not cost the line.
    const Win32Handle file(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return static_cast<int>(::GetLastError());
    return WriteAll(file.get(), bytes);
}

int WriteToStandardOutput(std::string_view text) {
    // Not owned: the process's own handle stays open.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    if (output == nullptr) return ERROR_INVALID_HANDLE;
    return WriteAll(output, AsBytes(text));
}

}  // namespace torvik
