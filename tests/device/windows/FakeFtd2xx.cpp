// Our stand-in for ftd2xx.dll: the D2XX entry points served by the simulated
// interface, each call recorded with its arguments.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/windows/D2xxApi.h"
#include "simulator/SimulatedInterface.h"
#include "tests/device/windows/FakeD2xxControl.h"

using namespace torvik;
using namespace torvik::d2xx;

namespace {

// Stands in for the tool's clock: the tick count and the sleep come from the test's callbacks when
// they are given, and otherwise from GetTickCount and Sleep. The context pointer goes back
// unchanged to both callbacks.
class CCallbackClock final : public IClock {
public:
    CCallbackClock(void* context, TorvikFakeTickFn tick, TorvikFakeSleepFn sleep)
        : context_(context), tick_(tick), sleep_(sleep) {}
    // Each callback is checked on its own, so a test may pass only a tick function and still sleep
    // for real.
    std::uint32_t TickCount() override { return tick_ != nullptr ? tick_(context_) : ::GetTickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        if (sleep_ != nullptr) {
            sleep_(context_, milliseconds);
        } else {
            ::Sleep(milliseconds);
        }
    }

private:
    void* context_;
    TorvikFakeTickFn tick_;
    TorvikFakeSleepFn sleep_;
};

// Holds the simulated interface together with the clock it runs on. The clock is declared before
// the device, so it is built first and is already alive when the device takes it; swapping the two
// members would hand the device an unbuilt clock.
struct Fake {
    // The backend's calls are under test here, not the order of the tool's
    // commands: the interface answers them whatever mode it is in.
    Fake(void* context, TorvikFakeTickFn tick, TorvikFakeSleepFn sleep) : clock(context, tick, sleep) {
        device.Device().SetStrict(false);
    }
    CCallbackClock clock;
    CSimulatedInterface device{clock};
};

// Guards only the call record. The fake itself and the forced statuses are read and written
// without it.
std::mutex recordMutex;
std::vector<std::string> calls;
// Stays null until TorvikFakeReset runs or until Device() builds a default fake on first use.
std::unique_ptr<Fake> fake;
// Statuses forced on FT_Read and FT_GetStatus (FT_OK: none).
FT_STATUS readFails = FT_OK;
FT_STATUS statusFails = FT_OK;

// If a D2XX entry point is called before any TorvikFakeReset, this builds a fake on the real
// Windows clock, so the DLL answers even when a test never resets it.
CSimulatedInterface& Device() {
    if (!fake) fake = std::make_unique<Fake>(nullptr, nullptr, nullptr);
    return fake->device;
}

void Record(std::string call) {
    std::lock_guard lock(recordMutex);
    calls.push_back(std::move(call));
}

// Records the handle as its number. For example, handle 3 becomes "h3", the same number FT_OpenEx
// handed out.
std::string Handle(FT_HANDLE handle) { return "h" + std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

// Only nullness is recorded, never the address, so the record comes out the same on every run.
std::string Pointer(const void* p) { return p == nullptr ? "NULL" : "out"; }

// Writes the bytes as upper-case hex pairs separated by single spaces, with no leading space. For
// example, {0x01, 0xAB} gives "01 AB", and a count of 0 gives an empty string.
std::string Hex(const void* bytes, DWORD count) {
    std::string text;
    // Holds a space, two digits and the terminator.
    char two[4];
    for (DWORD i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", static_cast<const unsigned char*>(bytes)[i]);
        text += two;
    }
    return text;
}

// Turns an FT_HANDLE back into the simulator's handle number, undoing the cast in FT_OpenEx.
DriverHandle Ours(FT_HANDLE handle) { return static_cast<DriverHandle>(reinterpret_cast<std::uintptr_t>(handle)); }

// What the library gives for a call of the simulated driver: its status
// alone, as the real library has nothing else to give.
FT_STATUS Status(const DriverResult& result) { return StatusNumber(result.status); }

}  // namespace

#define FAKE_EXPORT extern "C" __declspec(dllexport)

FAKE_EXPORT FT_STATUS WINAPI FT_ListDevices(PVOID arg1, PVOID arg2, DWORD flags) {
    char flagText[16];
    std::snprintf(flagText, sizeof flagText, "0x%08lX", static_cast<unsigned long>(flags));
    Record("FT_ListDevices(" + Pointer(arg1) + ", " + Pointer(arg2) + ", " + flagText + ")");
    // Strips the by-index bit, leaving the flag that says whether a serial or a description is
    // wanted.
    const DWORD listed = flags & ~FT_LIST_BY_INDEX;
    if ((flags & FT_LIST_BY_INDEX) != 0 && (listed == FT_OPEN_BY_SERIAL_NUMBER || listed == FT_OPEN_BY_DESCRIPTION)) {
        // One interface: index 0 only.
        std::vector<DriverDeviceEntry> devices;
        Device().ListDevices("Torvik", devices);
        // In the by-index form, arg1 carries the index itself as its pointer value, not a pointer
        // to it.
        const auto index = reinterpret_cast<std::uintptr_t>(arg1);
        if (arg2 == nullptr || index >= devices.size()) return FT_DEVICE_NOT_FOUND;
        const std::string& text =
            listed == FT_OPEN_BY_SERIAL_NUMBER ? devices[index].serial : devices[index].description;
        // The copy is cut to kListTextChars, terminator included.
        std::snprintf(static_cast<char*>(arg2), kListTextChars, "%s", text.c_str());
        return FT_OK;
    }
    // Every other flag combination, and a null count pointer, is refused only after it has been
    // recorded.
    if (flags != FT_LIST_NUMBER_ONLY || arg1 == nullptr) return FT_INVALID_PARAMETER;
    std::uint32_t count = 0;
    const FT_STATUS status = Status(Device().CountDevices(count));
    *static_cast<DWORD*>(arg1) = count;
    return status;
}

FAKE_EXPORT FT_STATUS WINAPI FT_OpenEx(PVOID arg1, DWORD flags, FT_HANDLE* handle) {
    // arg1 is read as a string only for the two name flags. Any other flag records "?", so memory
    // of unknown meaning is never read.
    const bool known = flags == FT_OPEN_BY_DESCRIPTION || flags == FT_OPEN_BY_SERIAL_NUMBER;
    const std::string name = (known && arg1 != nullptr) ? static_cast<const char*>(arg1) : "?";
    Record("FT_OpenEx(\"" + name + "\", " + std::to_string(flags) + ", " + Pointer(handle) + ")");
    if (!known || arg1 == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
    DriverHandle opened = kNoDriverHandle;
    const FT_STATUS status = Status(flags == FT_OPEN_BY_DESCRIPTION ? Device().OpenByDescription(name, opened)
                                                                    : Device().OpenBySerial(name, opened));
    *handle = status == FT_OK ? reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(opened)) : nullptr;
    return status;
}

FAKE_EXPORT FT_STATUS WINAPI FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                       UCHAR parity) {
    Record("FT_SetDataCharacteristics(" + Handle(handle) + ", " + std::to_string(wordLength) + ", " +
           std::to_string(stopBits) + ", " + std::to_string(parity) + ")");
    // The setting calls pass straight to the simulator, and its status is returned unchanged.
    return Status(Device().SetDataCharacteristics(Ours(handle), wordLength, stopBits, parity));
}

FAKE_EXPORT FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
    Record("FT_SetBaudRate(" + Handle(handle) + ", " + std::to_string(baudRate) + ")");
    return Status(Device().SetBaudRate(Ours(handle), baudRate));
}

FAKE_EXPORT FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
    Record("FT_SetLatencyTimer(" + Handle(handle) + ", " + std::to_string(timer) + ")");
    return Status(Device().SetLatencyTimer(Ours(handle), timer));
}

FAKE_EXPORT FT_STATUS WINAPI FT_Purge(FT_HANDLE handle, ULONG mask) {
    Record("FT_Purge(" + Handle(handle) + ", " + std::to_string(mask) + ")");
    return Status(Device().Purge(Ours(handle), mask));
}

FAKE_EXPORT FT_STATUS WINAPI FT_GetStatus(FT_HANDLE handle, LPDWORD rx, LPDWORD tx, LPDWORD events) {
    Record("FT_GetStatus(" + Handle(handle) + ", " + Pointer(rx) + ", " + Pointer(tx) + ", " + Pointer(events) + ")");
    if (rx == nullptr || tx == nullptr || events == nullptr) return FT_INVALID_PARAMETER;
    std::uint32_t queued = 0;
    // The simulator is queried even when a failure is forced, so rx still receives the real queue
    // count. The forced status replaces only the returned status, after the outputs are filled; tx
    // and events are always 0.
    const FT_STATUS status = Status(Device().GetQueueStatus(Ours(handle), queued));
    // A failing query still fills in the count: only the status tells.
    *rx = queued;
    *tx = 0;
    *events = 0;
    return statusFails != FT_OK ? statusFails : status;
}

FAKE_EXPORT FT_STATUS WINAPI FT_Read(FT_HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD returned) {
    Record("FT_Read(" + Handle(handle) + ", " + Pointer(buffer) + ", " + std::to_string(toRead) + ", " +
           Pointer(returned) + ")");
    if (buffer == nullptr || returned == nullptr) return FT_INVALID_PARAMETER;
    // A forced failure returns before the simulator sees the read, so no reply bytes are taken
    // from its queue, and returned is set to 0.
    if (readFails != FT_OK) {
        *returned = 0;
        return readFails;
    }
    std::uint32_t got = 0;
    const FT_STATUS status =
        Status(Device().Read(Ours(handle), std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), toRead), got));
    *returned = got;
    return status;
}

FAKE_EXPORT FT_STATUS WINAPI FT_Write(FT_HANDLE handle, LPVOID buffer, DWORD toWrite, LPDWORD written) {
    // The whole buffer is recorded as hex before the arguments are checked; a null buffer shows as
    // NULL.
    Record("FT_Write(" + Handle(handle) + ", [" + (buffer != nullptr ? Hex(buffer, toWrite) : "NULL") + "], " +
           std::to_string(toWrite) + ", " + Pointer(written) + ")");
    if (buffer == nullptr || written == nullptr) return FT_INVALID_PARAMETER;
    std::uint32_t done = 0;
    const FT_STATUS status = Status(Device().Write(
        Ours(handle), std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer), toWrite), done));
    *written = done;
    return status;
}

FAKE_EXPORT FT_STATUS WINAPI FT_Close(FT_HANDLE handle) {
    Record("FT_Close(" + Handle(handle) + ")");
    return Status(Device().Close(Ours(handle)));
}

// Replaces the whole fake, which drops the simulator's state and its open handles, then clears the
// forced statuses and the record.
FAKE_EXPORT void TorvikFakeReset(void* context, TorvikFakeTickFn tick, TorvikFakeSleepFn sleep) {
    fake = std::make_unique<Fake>(context, tick, sleep);
    readFails = statusFails = FT_OK;
    std::lock_guard lock(recordMutex);
    calls.clear();
}

FAKE_EXPORT void TorvikFakePlug(bool attached) {
    if (attached) {
        Device().Plug();
    } else {
        Device().Unplug();
    }
}

FAKE_EXPORT std::size_t TorvikFakeCallCount() {
    std::lock_guard lock(recordMutex);
    return calls.size();
}

FAKE_EXPORT std::size_t TorvikFakeCallText(std::size_t index, char* text, std::size_t capacity) {
    std::lock_guard lock(recordMutex);
    // An index out of range or a capacity of 0 writes nothing and returns 0.
    if (index >= calls.size() || capacity == 0) return 0;
    const std::string& call = calls[index];
    // For example, a 20-character call with capacity 8 copies 7 characters plus the terminator and
    // returns 7.
    const std::size_t length = std::min(call.size(), capacity - 1);
    call.copy(text, length);
    text[length] = '\0';
    return length;
}

FAKE_EXPORT void TorvikFakeFail(unsigned long readStatus, unsigned long getStatusStatus) {
    // Passing FT_OK (0) for either status turns forcing off, because the entry points compare
    // against FT_OK.
    readFails = readStatus;
    statusFails = getStatusStatus;
}

FAKE_EXPORT void TorvikFakeClear() {
    std::lock_guard lock(recordMutex);
    calls.clear();
}

// The delay counts on the fake's clock, so it follows the test's tick callback when one was given.
FAKE_EXPORT void TorvikFakeDelayReplies(std::uint32_t milliseconds) { Device().SetReplyDelay(milliseconds); }
