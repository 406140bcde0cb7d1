#include "device/windows/D2xxLibrary.h"

#include "platform/windows/CodePageText.h"

namespace torvik {
namespace {

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& entry, std::string& missing) {
    entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (entry == nullptr && missing.empty()) missing = name;
    return entry != nullptr;
}

}  // namespace

std::unique_ptr<D2xxLibrary> D2xxLibrary::Load(const std::wstring& name, std::string& why) {
    // The default search leaves out the current directory, so a stray DLL in
    // whatever folder the user opened cannot stand in for the driver.
    const HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        why = "D2XX driver not installed: " + Utf8Path(name) + " not found (error " + std::to_string(::GetLastError()) +
              ")";
        return nullptr;
    }
    Entries e;
    std::string missing;
    Resolve(module, "FT_ListDevices", e.ListDevices, missing);
    Resolve(module, "FT_OpenEx", e.OpenEx, missing);
    Resolve(module, "FT_SetDataCharacteristics", e.SetDataCharacteristics, missing);
    Resolve(module, "FT_SetBaudRate", e.SetBaudRate, missing);
    Resolve(module, "FT_SetLatencyTimer", e.SetLatencyTimer, missing);
    Resolve(module, "FT_Purge", e.Purge, missing);
    Resolve(module, "FT_GetStatus", e.GetStatus, missing);
    Resolve(module, "FT_Read", e.Read, missing);
    Resolve(module, "FT_Write", e.Write, missing);
    Resolve(module, "FT_Close", e.Close, missing);
    if (!missing.empty()) {
        ::FreeLibrary(module);
        why = "D2XX driver not usable: " + Utf8Path(name) + " has no " + missing;
        return nullptr;
    }
    return std::unique_ptr<D2xxLibrary>(new D2xxLibrary(module, e));
}

D2xxLibrary::~D2xxLibrary() { ::FreeLibrary(module_); }

}  // namespace torvik
