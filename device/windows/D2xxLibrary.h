#pragma once
#include <memory>
#include <string>
#include <utility>

#include "device/windows/D2xxApi.h"
#include "platform/windows/NativeHandles.h"

namespace torvik {

// ftd2xx.dll loaded at run time with the ten entry points the link uses.
// Unloaded when destroyed.
class CD2xxLibrary {
public:
    struct Entries {
        d2xx::ListDevicesFn ListDevices = nullptr;
        d2xx::OpenExFn OpenEx = nullptr;
        d2xx::SetDataCharacteristicsFn SetDataCharacteristics = nullptr;
        d2xx::SetBaudRateFn SetBaudRate = nullptr;
        d2xx::SetLatencyTimerFn SetLatencyTimer = nullptr;
        d2xx::PurgeFn Purge = nullptr;
        d2xx::GetStatusFn GetStatus = nullptr;
        d2xx::ReadFn Read = nullptr;
        d2xx::WriteFn Write = nullptr;
        d2xx::CloseFn Close = nullptr;
    };

    // The system's LoadLibraryExW, or a stand-in for tests.
    using LoadLibraryExFn = HMODULE(WINAPI*)(LPCWSTR name, HANDLE file, DWORD flags);

    // Why the library could not be had: the trace line, and the system's
    // error number of the load or of the entry point that was missing.
    struct LoadFailure {
        std::string why;
        DWORD systemError = 0;
    };

    // Loads `name` from the program's folder or the system folders, never the
    // current directory: by the default search, or, where the system knows no
    // LOAD_LIBRARY_SEARCH flags (Windows 7 without KB2533623), by absolute
    // path from the program's folder, then System32. Nothing, with `failure`
    // set, when it is missing ("not installed"), cannot be loaded or lacks an
    // entry point.
    static std::unique_ptr<CD2xxLibrary> Load(const std::wstring& name, LoadFailure& failure,
                                              LoadLibraryExFn loadLibraryEx = &::LoadLibraryExW);

    CD2xxLibrary(const CD2xxLibrary&) = delete;
    CD2xxLibrary& operator=(const CD2xxLibrary&) = delete;

    const Entries& Call() const { return entries_; }

private:
    CD2xxLibrary(UniqueModule module, const Entries& entries) : module_(std::move(module)), entries_(entries) {}

    UniqueModule module_;
    Entries entries_;
};

}  // namespace torvik
