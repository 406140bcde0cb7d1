#include "device/windows/D2xxDriver.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "device/PolledWait.h"
#include "device/windows/D2xxLibrary.h"
#include "trace/Trace.h"

namespace torvik {
namespace {

using d2xx::FT_HANDLE;

// The library's results are passed on as they are: one numbering for both.
static_assert(d2xx::FT_OK == DriverOk && d2xx::FT_INVALID_HANDLE == DriverInvalidHandle &&
              d2xx::FT_DEVICE_NOT_FOUND == DriverDeviceNotFound &&
              d2xx::FT_INVALID_PARAMETER == DriverInvalidParameter);

// Longer than the link's 20 s open window, so one window traces a missing
// library once.
constexpr std::uint32_t kRepeatTraceAfterMs = 30000;

FT_HANDLE Native(DriverHandle handle) { return reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(handle)); }

DWORD Count(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, ULONG_MAX)); }

}  // namespace

CD2xxDriver::CD2xxDriver(IClock& clock, std::wstring libraryName, ITimerResolution& resolution)
    : clock_(clock), libraryName_(std::move(libraryName)), fineWhileOpen_(resolution) {}

CD2xxDriver::~CD2xxDriver() = default;

const CD2xxLibrary* CD2xxDriver::Library() {
    std::lock_guard lock(mutex_);
    if (library_) return library_.get();
    std::string why;
    library_ = CD2xxLibrary::Load(libraryName_, why);
    if (library_) {
        missingTraced_ = false;
        return library_.get();
    }
    const std::uint32_t now = clock_.TickCount();
    if (!missingTraced_ || TicksSince(missingTracedTick_, now) >= kRepeatTraceAfterMs) {
        WriteTrace(why);
        missingTraced_ = true;
        missingTracedTick_ = now;
    }
    return nullptr;
}

DriverStatus CD2xxDriver::CountDevices(std::uint32_t& count) {
    count = 0;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverDeviceNotFound;
    DWORD devices = 0;
    const DriverStatus status = library->Call().ListDevices(&devices, nullptr, d2xx::FT_LIST_NUMBER_ONLY);
    count = devices;
    return status;
}

DriverStatus CD2xxDriver::OpenByDescription(std::string_view description, DriverHandle& handle) {
    handle = kNoDriverHandle;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverDeviceNotFound;
    std::string text(description);  // the library wants it terminated
    FT_HANDLE native = nullptr;
    const DriverStatus status = library->Call().OpenEx(text.data(), d2xx::FT_OPEN_BY_DESCRIPTION, &native);
    if (status == d2xx::FT_OK) {
        handle = static_cast<DriverHandle>(reinterpret_cast<std::uintptr_t>(native));
        fineWhileOpen_.Opened();
    }
    return status;
}

DriverStatus CD2xxDriver::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    devices.clear();
    std::uint32_t count = 0;
    const DriverStatus counted = CountDevices(count);
    if (counted != d2xx::FT_OK) return counted;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverDeviceNotFound;
    for (std::uint32_t index = 0; index < count; ++index) {
        // One text per call; the library writes at most 64 chars with their terminator.
        std::array<char, d2xx::kListTextChars + 1> serial{};
        std::array<char, d2xx::kListTextChars + 1> name{};
        const PVOID at = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(index));
        if (library->Call().ListDevices(at, serial.data(), d2xx::FT_LIST_BY_INDEX | d2xx::FT_OPEN_BY_SERIAL_NUMBER) !=
                d2xx::FT_OK ||
            library->Call().ListDevices(at, name.data(), d2xx::FT_LIST_BY_INDEX | d2xx::FT_OPEN_BY_DESCRIPTION) !=
                d2xx::FT_OK) {
            continue;  // gone since counting, or in use by another program
        }
        if (std::string_view(name.data()) != description) continue;
        devices.push_back(DriverDeviceEntry{std::to_string(index), serial.data(), name.data()});
    }
    return DriverOk;
}

DriverStatus CD2xxDriver::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    handle = kNoDriverHandle;
    if (serial.empty()) return DriverDeviceNotFound;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverDeviceNotFound;
    std::string text(serial);
    FT_HANDLE native = nullptr;
    const DriverStatus status = library->Call().OpenEx(text.data(), d2xx::FT_OPEN_BY_SERIAL_NUMBER, &native);
    if (status == d2xx::FT_OK) handle = static_cast<DriverHandle>(reinterpret_cast<std::uintptr_t>(native));
    return status;
}

DriverStatus CD2xxDriver::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                 std::uint8_t parity) {
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    return library->Call().SetDataCharacteristics(Native(handle), wordLength, stopBits, parity);
}

DriverStatus CD2xxDriver::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    return library->Call().SetBaudRate(Native(handle), baud);
}

DriverStatus CD2xxDriver::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    return library->Call().SetLatencyTimer(Native(handle), milliseconds);
}

DriverStatus CD2xxDriver::Purge(DriverHandle handle, std::uint32_t mask) {
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    return library->Call().Purge(Native(handle), mask);
}

DriverStatus CD2xxDriver::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    received = 0;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    DWORD rx = 0;
    DWORD tx = 0;
    DWORD events = 0;
    const DriverStatus status = library->Call().GetStatus(Native(handle), &rx, &tx, &events);
    if (status == d2xx::FT_OK) received = rx;
    return status;
}

DriverStatus CD2xxDriver::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    read = 0;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    DWORD got = 0;
    const DriverStatus status = library->Call().Read(Native(handle), area.data(), Count(area.size()), &got);
    read = std::min<std::uint32_t>(got, Count(area.size()));
    return status;
}

DriverStatus CD2xxDriver::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    DWORD done = 0;
    // The library takes a non-const buffer but only reads it.
    const DriverStatus status =
        library->Call().Write(Native(handle), const_cast<std::uint8_t*>(bytes.data()), Count(bytes.size()), &done);
    written = done;
    return status;
}

DriverStatus CD2xxDriver::Close(DriverHandle handle) {
    const CD2xxLibrary* library = Library();
    if (library == nullptr) return DriverInvalidHandle;
    const DriverStatus status = library->Call().Close(Native(handle));
    if (status == d2xx::FT_OK) fineWhileOpen_.Closed();
    return status;
}

DriverStatus CD2xxDriver::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    // The library cannot signal an arrival to us here; the fine timer held
    // while a handle is open keeps each pause near 1 ms.
    return WaitByPolling(*this, handle, clock_, limitMs, received);
}

}  // namespace torvik
