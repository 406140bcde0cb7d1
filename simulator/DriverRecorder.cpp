#include "simulator/DriverRecorder.h"

#include "wire/device/CommandPayloads.h"

namespace torvik {

DriverRecorder::DriverRecorder(IDeviceDriver& inner) : ForwardingDriver(inner) {}

void DriverRecorder::NoteHandle(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    if (handle == kNoDriverHandle || handle != open_) ++staleHandleCalls_;
}

void DriverRecorder::NoteOpen(DriverStatus status, DriverHandle handle) {
    std::lock_guard lock(mutex_);
    ++openAttempts_;
    if (status != kDriverOk) return;
    ++openCount_;
    open_ = handle;
    frames_.Clear();
}

DriverStatus DriverRecorder::OpenByDescription(std::string_view description, DriverHandle& handle) {
    const DriverStatus status = Inner().OpenByDescription(description, handle);
    NoteOpen(status, handle);
    return status;
}

DriverStatus DriverRecorder::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                 DriverHandle& handle) {
    const DriverStatus status = Inner().OpenByDescriptionAt(description, location, handle);
    NoteOpen(status, handle);
    return status;
}

DriverStatus DriverRecorder::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    const DriverStatus status = Inner().OpenBySerial(serial, handle);
    NoteOpen(status, handle);
    return status;
}

std::string DriverRecorder::DeviceLocation(DriverHandle handle) {
    NoteHandle(handle);
    return Inner().DeviceLocation(handle);
}

DriverStatus DriverRecorder::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                    std::uint8_t parity) {
    NoteHandle(handle);
    return Inner().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

DriverStatus DriverRecorder::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    NoteHandle(handle);
    return Inner().SetBaudRate(handle, baud);
}

DriverStatus DriverRecorder::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    NoteHandle(handle);
    const DriverStatus status = Inner().SetLatencyTimer(handle, milliseconds);
    // A value the chip does not take was still asked for.
    if (status == kDriverOk || status == kDriverInvalidParameter) {
        std::lock_guard lock(mutex_);
        latencyCalls_.push_back(milliseconds);
    }
    return status;
}

DriverStatus DriverRecorder::Purge(DriverHandle handle, std::uint32_t mask) {
    NoteHandle(handle);
    const DriverStatus status = Inner().Purge(handle, mask);
    if (status == kDriverOk && (mask & kDriverPurgeRx)) {
        std::lock_guard lock(mutex_);
        ++purgeCount_;
    }
    return status;
}

DriverStatus DriverRecorder::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    NoteHandle(handle);
    return Inner().GetQueueStatus(handle, received);
}

DriverStatus DriverRecorder::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    NoteHandle(handle);
    return Inner().Read(handle, area, read);
}

DriverStatus DriverRecorder::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    NoteHandle(handle);
    const DriverStatus status = Inner().Write(handle, bytes, written);
    if (status == kDriverOk) {
        std::lock_guard lock(mutex_);
        written_.insert(written_.end(), bytes.begin(), bytes.end());
        frames_.Append(bytes);
        while (std::optional<HostFrame> frame = frames_.Next()) history_.push_back(std::move(*frame));
    }
    return status;
}

DriverStatus DriverRecorder::Close(DriverHandle handle) {
    NoteHandle(handle);
    const DriverStatus status = Inner().Close(handle);
    if (status == kDriverOk) {
        std::lock_guard lock(mutex_);
        if (handle == open_) open_ = kNoDriverHandle;
        frames_.Clear();
    }
    return status;
}

DriverStatus DriverRecorder::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    NoteHandle(handle);
    return Inner().WaitForReceived(handle, limitMs, received);
}

std::vector<SimulatedReceived> DriverRecorder::History() const {
    std::lock_guard lock(mutex_);
    return history_;
}

std::vector<std::uint8_t> DriverRecorder::CommandCodes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> codes;
    for (const SimulatedReceived& r : history_) {
        const bool wake = !r.control && r.payload.size() == 1 && r.payload[0] == kWakeByte;
        if (!wake) codes.push_back(r.code);
    }
    return codes;
}

std::vector<std::uint8_t> DriverRecorder::WrittenBytes() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void DriverRecorder::Clear() {
    std::lock_guard lock(mutex_);
    history_.clear();
    written_.clear();
    latencyCalls_.clear();
    openCount_ = openAttempts_ = purgeCount_ = staleHandleCalls_ = 0;
}

std::vector<std::uint8_t> DriverRecorder::LatencyTimerCalls() const {
    std::lock_guard lock(mutex_);
    return latencyCalls_;
}

std::size_t DriverRecorder::OpenCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

std::size_t DriverRecorder::OpenAttempts() const {
    std::lock_guard lock(mutex_);
    return openAttempts_;
}

std::size_t DriverRecorder::PurgeCount() const {
    std::lock_guard lock(mutex_);
    return purgeCount_;
}

std::size_t DriverRecorder::StaleHandleCalls() const {
    std::lock_guard lock(mutex_);
    return staleHandleCalls_;
}

}  // namespace torvik
