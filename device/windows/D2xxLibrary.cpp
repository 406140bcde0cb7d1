/*
 * Loads the D2XX library and resolves its ten entry points, turning any failure into a trace line
 * plus the system's error number. Load first tries the default search; only when that search is
 * refused as an invalid parameter does it retry by absolute path. Once a module is loaded, Resolve
 * fills every entry, and the library is kept only if none is missing.
 */
#include "device/windows/D2xxLibrary.h"

#include <utility>

#include "platform/windows/CodePageText.h"
#include "platform/windows/WindowsPaths.h"

namespace torvik {
namespace {

// Only the first missing name and its error are kept, so the trace names the first absent entry
// point.
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& entry, std::string& missing, DWORD& error) {
    entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (entry == nullptr && missing.empty()) {
        missing = name;
        // Read straight after GetProcAddress, before any other call can overwrite the thread's
        // last error.
        error = ::GetLastError();
    }
    return entry != nullptr;
}

// System32 with its trailing backslash; empty when the system does not say.
std::wstring SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    // A result of MAX_PATH or more is the size the path would need, so the buffer holds no usable
    // path.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(path, length) + L"\\";
}

}  // namespace

std::unique_ptr<CD2xxLibrary> CD2xxLibrary::Load(const std::wstring& name, LoadFailure& failure,
                                                 LoadLibraryExFn loadLibraryEx) {
    // The default search leaves out the current directory, so a stray DLL in
    // whatever folder the user opened cannot stand in for the driver.
    UniqueModule module(loadLibraryEx(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    DWORD error = module ? 0 : ::GetLastError();
    if (!module && error == ERROR_INVALID_PARAMETER) {
        // The flag is unknown here: the same folders, by absolute path.
        for (const std::wstring& folder : {ExecutableDirectory(), SystemFolder()}) {
            // Program folder first, then System32; a folder that could not be found is skipped,
            // and nothing more is tried once a load succeeds.
            if (folder.empty() || module) continue;
            module.reset(loadLibraryEx((folder + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
            error = module ? 0 : ::GetLastError();
        }
    }
    if (!module) {
        failure.systemError = error;
        failure.why =
            error == ERROR_MOD_NOT_FOUND
                ? "D2XX driver not installed: " + Utf8Path(name) + " not found (error " + std::to_string(error) + ")"
                : "D2XX driver not loaded: " + Utf8Path(name) + " (error " + std::to_string(error) + ")";
        return nullptr;
    }
    Entries e;
    std::string missing;
    DWORD missingError = 0;
    // Each entry is looked up even after a miss, so all of them are filled whenever the load
    // succeeds.
    Resolve(module.get(), "FT_ListDevices", e.ListDevices, missing, missingError);
    Resolve(module.get(), "FT_OpenEx", e.OpenEx, missing, missingError);
    Resolve(module.get(), "FT_SetDataCharacteristics", e.SetDataCharacteristics, missing, missingError);
    Resolve(module.get(), "FT_SetBaudRate", e.SetBaudRate, missing, missingError);
    Resolve(module.get(), "FT_SetLatencyTimer", e.SetLatencyTimer, missing, missingError);
    Resolve(module.get(), "FT_Purge", e.Purge, missing, missingError);
    Resolve(module.get(), "FT_GetStatus", e.GetStatus, missing, missingError);
    Resolve(module.get(), "FT_Read", e.Read, missing, missingError);
    Resolve(module.get(), "FT_Write", e.Write, missing, missingError);
    Resolve(module.get(), "FT_Close", e.Close, missing, missingError);
    if (!missing.empty()) {
        failure.systemError = missingError;
        failure.why = "D2XX driver not usable: " + Utf8Path(name) + " has no " + missing;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<CD2xxLibrary>(new CD2xxLibrary(std::move(module), e));
}

}  // namespace torvik
