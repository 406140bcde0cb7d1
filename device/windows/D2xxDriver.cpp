/*
 * Implements the device driver interface over FTDI's D2XX library, loaded on the first call that
 * needs it and kept from then on. Every method first gets the library through Library, which loads
 * it under the mutex and traces a failure at most once per 30 s. Without the library, opens and
 * counting report device-not-found and per-handle calls report invalid-handle, each with the
 * system's load error. Handles are the library's native pointers carried as integers. A successful
 * open by description and a successful close tell fineWhileOpen_, so a fine timer resolution is
 * held while a handle is open, which the 1 ms polling in WaitForReceived needs.
 */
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
static_assert(d2xx::FT_OK == StatusNumber(DriverOk) && d2xx::FT_INVALID_HANDLE == StatusNumber(DriverInvalidHandle) &&
              d2xx::FT_DEVICE_NOT_FOUND == StatusNumber(DriverDeviceNotFound) &&
              d2xx::FT_INVALID_PARAMETER == StatusNumber(DriverInvalidParameter));

// A library status as ours. The library's failures are its own: Windows
// gives no error number for them.
DriverResult Given(d2xx::FT_STATUS status) { return DriverResult{static_cast<DriverStatus>(status)}; }

// Longer than the link's 20 s open window, so one window traces a missing
// library once.
constexpr std::uint32_t kRepeatTraceAfterMs = 30000;

// Turns our integer handle back into the library pointer it was made from at open.
FT_HANDLE Native(DriverHandle handle) { return reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(handle)); }

// DWORD is 32 bits on Windows, so a larger span is offered as ULONG_MAX bytes instead of a count
// that wraps to a small number.
DWORD Count(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, ULONG_MAX)); }

}  // namespace

CD2xxDriver::CD2xxDriver(IClock& clock, std::wstring libraryName, ITimerResolution& resolution)
    : clock_(clock), libraryName_(std::move(libraryName)), fineWhileOpen_(resolution) {}

CD2xxDriver::~CD2xxDriver() = default;

// Returns the loaded library, or nullptr with loadError set to the system error. While loading
// fails, each call tries again, so a library installed later is picked up without a restart.
const CD2xxLibrary* CD2xxDriver::Library(int& loadError) {
    loadError = 0;
    std::lock_guard lock(mutex_);
    if (library_) return library_.get();
    CD2xxLibrary::LoadFailure failure;
    library_ = CD2xxLibrary::Load(libraryName_, failure);
    if (library_) {
        missingTraced_ = false;
        return library_.get();
    }
    loadError = static_cast<int>(failure.systemError);
    const std::uint32_t now = clock_.TickCount();
    // Example: failing calls every 10 ms through a 20 s open window trace once; a failure still
    // seen 30 s after that trace is traced again.
    if (!missingTraced_ || TicksSince(missingTracedTick_, now) >= kRepeatTraceAfterMs) {
        WriteTrace(failure.why);
        missingTraced_ = true;
        missingTracedTick_ = now;
    }
    return nullptr;
}

DriverResult CD2xxDriver::CountDevices(std::uint32_t& count) {
    count = 0;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverDeviceNotFound, loadError};
    DWORD devices = 0;
    // With FT_LIST_NUMBER_ONLY the library writes the device count into the first argument and
    // needs no second one.
    const d2xx::FT_STATUS status = library->Call().ListDevices(&devices, nullptr, d2xx::FT_LIST_NUMBER_ONLY);
    count = devices;
    return Given(status);
}

DriverResult CD2xxDriver::OpenByDescription(std::string_view description, DriverHandle& handle) {
    handle = kNoDriverHandle;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverDeviceNotFound, loadError};
    std::string text(description);  // the library wants it terminated
    FT_HANDLE native = nullptr;
    const d2xx::FT_STATUS status = library->Call().OpenEx(text.data(), d2xx::FT_OPEN_BY_DESCRIPTION, &native);
    if (status == d2xx::FT_OK) {
        // The native pointer becomes the integer handle that Native turns back.
        handle = static_cast<DriverHandle>(reinterpret_cast<std::uintptr_t>(native));
        fineWhileOpen_.Opened();
    }
    return Given(status);
}

DriverResult CD2xxDriver::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    devices.clear();
    std::uint32_t count = 0;
    // Counting first loads the library and gives the index range to ask about.
    const DriverResult counted = CountDevices(count);
    if (counted != DriverOk) return counted;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverDeviceNotFound, loadError};
    for (std::uint32_t index = 0; index < count; ++index) {
        // One text per call; the library writes at most 64 chars with their terminator.
        std::array<char, d2xx::kListTextChars + 1> serial{};
        std::array<char, d2xx::kListTextChars + 1> name{};
        // FT_LIST_BY_INDEX takes the index itself in the pointer argument, not an address.
        const PVOID at = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(index));
        if (library->Call().ListDevices(at, serial.data(), d2xx::FT_LIST_BY_INDEX | d2xx::FT_OPEN_BY_SERIAL_NUMBER) !=
                d2xx::FT_OK ||
            library->Call().ListDevices(at, name.data(), d2xx::FT_LIST_BY_INDEX | d2xx::FT_OPEN_BY_DESCRIPTION) !=
                d2xx::FT_OK) {
            // Both texts are needed for an entry; one that cannot be read is left out rather than
            // failing the whole list.
            continue;  // gone since counting, or in use by another program
        }
        if (std::string_view(name.data()) != description) continue;
        // The index, as text, stands where a tty path stands on Linux, so an entry is only
        // meaningful while the device order stays the same.
        devices.push_back(DriverDeviceEntry{std::to_string(index), serial.data(), name.data()});
    }
    return DriverOk;
}

DriverResult CD2xxDriver::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    handle = kNoDriverHandle;
    // Like the Linux driver, an empty serial matches no device, and the library is not even
    // loaded.
    if (serial.empty()) return DriverDeviceNotFound;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverDeviceNotFound, loadError};
    std::string text(serial);
    FT_HANDLE native = nullptr;
    const d2xx::FT_STATUS status = library->Call().OpenEx(text.data(), d2xx::FT_OPEN_BY_SERIAL_NUMBER, &native);
    if (status == d2xx::FT_OK) handle = static_cast<DriverHandle>(reinterpret_cast<std::uintptr_t>(native));
    return Given(status);
}

DriverResult CD2xxDriver::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                 std::uint8_t parity) {
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    // No handle can have been opened without the library, so per-handle calls report the handle as
    // invalid.
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    return Given(library->Call().SetDataCharacteristics(Native(handle), wordLength, stopBits, parity));
}

DriverResult CD2xxDriver::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    return Given(library->Call().SetBaudRate(Native(handle), baud));
}

DriverResult CD2xxDriver::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    return Given(library->Call().SetLatencyTimer(Native(handle), milliseconds));
}

DriverResult CD2xxDriver::Purge(DriverHandle handle, std::uint32_t mask) {
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    return Given(library->Call().Purge(Native(handle), mask));
}

DriverResult CD2xxDriver::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    received = 0;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    DWORD rx = 0;
    DWORD tx = 0;
    DWORD events = 0;
    // Only the receive queue count is used; the transmit count and event bits are discarded.
    const d2xx::FT_STATUS status = library->Call().GetStatus(Native(handle), &rx, &tx, &events);
    if (status == d2xx::FT_OK) received = rx;
    return Given(status);
}

DriverResult CD2xxDriver::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    read = 0;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    DWORD got = 0;
    const d2xx::FT_STATUS status = library->Call().Read(Native(handle), area.data(), Count(area.size()), &got);
    // Clamped to the requested count, so the caller never sees more bytes than the area holds.
    read = std::min<std::uint32_t>(got, Count(area.size()));
    return Given(status);
}

DriverResult CD2xxDriver::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    DWORD done = 0;
    // The library takes a non-const buffer but only reads it.
    const d2xx::FT_STATUS status =
        library->Call().Write(Native(handle), const_cast<std::uint8_t*>(bytes.data()), Count(bytes.size()), &done);
    // Passed on whatever the status, so a partly failed write still reports what went out.
    written = done;
    return Given(status);
}

DriverResult CD2xxDriver::Close(DriverHandle handle) {
    int loadError = 0;
    const CD2xxLibrary* library = Library(loadError);
    if (library == nullptr) return DriverResult{DriverInvalidHandle, loadError};
    const d2xx::FT_STATUS status = library->Call().Close(Native(handle));
    // Only a successful close gives back the fine resolution, pairing it with the Opened call of a
    // successful open.
    if (status == d2xx::FT_OK) fineWhileOpen_.Closed();
    return Given(status);
}

DriverResult CD2xxDriver::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    // The library cannot signal an arrival to us here; the fine timer held
    // while a handle is open keeps each pause near 1 ms.
    return WaitByPolling(*this, handle, clock_, limitMs, received);
}

}  // namespace torvik
