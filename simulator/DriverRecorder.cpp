/*
 * Records every host call that passes through to the wrapped driver while returning the wrapped
 * driver's results unchanged. Each call first notes its handle, then forwards, then records only
 * what succeeded. Written bytes feed a frame splitter whose complete frames pile up in history_.
 * The open handle, counters and logs share one mutex, which is never held while the wrapped driver
 * runs. Tests read the logs through the const getters, which return copies.
 */
#include "simulator/DriverRecorder.h"

#include "wire/device/CommandPayloads.h"

namespace torvik {

CDriverRecorder::CDriverRecorder(IDeviceDriver& inner) : CForwardingDriver(inner) {}

void CDriverRecorder::NoteHandle(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    // A call counts as stale when its handle is the no-handle value or differs from the last
    // successful open; after a matching Close, open_ is reset, so every later call counts.
    if (handle == kNoDriverHandle || handle != open_) ++staleHandleCalls_;
}

void CDriverRecorder::NoteOpen(DriverResult status, DriverHandle handle) {
    std::lock_guard lock(mutex_);
    // Attempts count whatever the result; only a successful open moves open_.
    ++openAttempts_;
    if (status != DriverOk) return;
    ++openCount_;
    open_ = handle;
    // A fresh open restarts framing, so a partial frame written before cannot join bytes written
    // on the new handle; history_ is kept.
    frames_.Clear();
}

DriverResult CDriverRecorder::OpenByDescription(std::string_view description, DriverHandle& handle) {
    // The wrapped driver runs first, so a failed open is recorded as an attempt only.
    const DriverResult status = Inner().OpenByDescription(description, handle);
    NoteOpen(status, handle);
    return status;
}

DriverResult CDriverRecorder::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                  DriverHandle& handle) {
    const DriverResult status = Inner().OpenByDescriptionAt(description, location, handle);
    NoteOpen(status, handle);
    return status;
}

DriverResult CDriverRecorder::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    const DriverResult status = Inner().OpenBySerial(serial, handle);
    NoteOpen(status, handle);
    return status;
}

std::string CDriverRecorder::DeviceLocation(DriverHandle handle) {
    NoteHandle(handle);
    return Inner().DeviceLocation(handle);
}

DriverResult CDriverRecorder::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength,
                                                     std::uint8_t stopBits, std::uint8_t parity) {
    NoteHandle(handle);
    return Inner().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

DriverResult CDriverRecorder::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    NoteHandle(handle);
    return Inner().SetBaudRate(handle, baud);
}

DriverResult CDriverRecorder::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    NoteHandle(handle);
    const DriverResult status = Inner().SetLatencyTimer(handle, milliseconds);
    // A value the chip does not take was still asked for.
    if (status == DriverOk || status == DriverInvalidParameter) {
        std::lock_guard lock(mutex_);
        latencyCalls_.push_back(milliseconds);
    }
    return status;
}

DriverResult CDriverRecorder::Purge(DriverHandle handle, std::uint32_t mask) {
    NoteHandle(handle);
    const DriverResult status = Inner().Purge(handle, mask);
    // Only successful purges that include the RX bit are counted; a TX-only purge is not.
    if (status == DriverOk && (mask & kDriverPurgeRx)) {
        std::lock_guard lock(mutex_);
        ++purgeCount_;
    }
    return status;
}

DriverResult CDriverRecorder::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    NoteHandle(handle);
    return Inner().GetQueueStatus(handle, received);
}

DriverResult CDriverRecorder::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    NoteHandle(handle);
    return Inner().Read(handle, area, read);
}

DriverResult CDriverRecorder::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    NoteHandle(handle);
    const DriverResult status = Inner().Write(handle, bytes, written);
    if (status == DriverOk) {
        std::lock_guard lock(mutex_);
        // written_ keeps the raw bytes, while frames_ gathers them into frames; a frame split
        // across writes reaches history_ only on the write that completes it.
        written_.insert(written_.end(), bytes.begin(), bytes.end());
        frames_.Append(bytes);
        while (std::optional<HostFrame> frame = frames_.Next()) history_.push_back(std::move(*frame));
    }
    return status;
}

DriverResult CDriverRecorder::Close(DriverHandle handle) {
    NoteHandle(handle);
    const DriverResult status = Inner().Close(handle);
    if (status == DriverOk) {
        std::lock_guard lock(mutex_);
        // open_ is reset only when the closed handle is the tracked one, but framing restarts on
        // any successful close.
        if (handle == open_) open_ = kNoDriverHandle;
        frames_.Clear();
    }
    return status;
}

DriverResult CDriverRecorder::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    NoteHandle(handle);
    return Inner().WaitForReceived(handle, limitMs, received);
}

std::vector<SimulatedReceived> CDriverRecorder::History() const {
    std::lock_guard lock(mutex_);
    return history_;
}

std::vector<std::uint8_t> CDriverRecorder::CommandCodes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> codes;
    for (const SimulatedReceived& r : history_) {
        // A wake frame is a non-control frame whose whole payload is the single wake byte.
        const bool wake = !r.control && r.payload.size() == 1 && r.payload[0] == kWakeByte;
        if (!wake) codes.push_back(r.code);
    }
    return codes;
}

std::vector<std::uint8_t> CDriverRecorder::WrittenBytes() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void CDriverRecorder::Clear() {
    std::lock_guard lock(mutex_);
    history_.clear();
    written_.clear();
    latencyCalls_.clear();
    // open_ and the frame splitter are left alone, so the open handle and any partial frame
    // survive a Clear.
    openCount_ = openAttempts_ = purgeCount_ = staleHandleCalls_ = 0;
}

std::vector<std::uint8_t> CDriverRecorder::LatencyTimerCalls() const {
    std::lock_guard lock(mutex_);
    return latencyCalls_;
}

std::size_t CDriverRecorder::OpenCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

std::size_t CDriverRecorder::OpenAttempts() const {
    std::lock_guard lock(mutex_);
    return openAttempts_;
}

std::size_t CDriverRecorder::PurgeCount() const {
    std::lock_guard lock(mutex_);
    return purgeCount_;
}

std::size_t CDriverRecorder::StaleHandleCalls() const {
    std::lock_guard lock(mutex_);
    return staleHandleCalls_;
}

}  // namespace torvik
