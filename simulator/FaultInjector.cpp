#include "simulator/FaultInjector.h"

#include <algorithm>

namespace torvik {
namespace {

bool TickDue(std::uint32_t due, std::uint32_t now) { return static_cast<std::int32_t>(due - now) <= 0; }

}  // namespace

FaultInjector::FaultInjector(IDeviceDriver& inner, IClock& clock) : ForwardingDriver(inner), clock_(clock) {}

std::optional<DriverStatus> FaultInjector::InterceptLocked(DriverHandle handle) const {
    if (dead_ && handle != kNoDriverHandle && handle == handle_) return kDriverIoError;
    return std::nullopt;
}

void FaultInjector::DropLocked() {
    ready_.clear();
    pending_.clear();
}

void FaultInjector::TakeAnswersLocked(DriverHandle handle) {
    std::uint32_t queued = 0;
    if (Inner().GetQueueStatus(handle, queued) != kDriverOk || queued == 0) return;
    std::vector<std::uint8_t> answer(queued);
    std::uint32_t read = 0;
    if (Inner().Read(handle, answer, read) != kDriverOk) return;
    answer.resize(std::min<std::size_t>(read, answer.size()));
    if (!answer.empty()) ShapeLocked(std::move(answer));
}

void FaultInjector::ShapeLocked(std::vector<std::uint8_t> answer) {
    std::vector<std::uint8_t> out;
    if (strayReplies_ > 0) {
        --strayReplies_;
        out = strayBytes_;
    }
    out.insert(out.end(), answer.begin(), answer.end());
    if (backToBack_ > 0) {
        --backToBack_;
        out.insert(out.end(), answer.begin(), answer.end());
    }
    const std::uint32_t now = clock_.TickCount();
    std::uint32_t delay = replyDelayMs_;
    std::size_t offset = 0;
    const auto send = [&](std::size_t take) {
        const auto from = out.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto to = from + static_cast<std::ptrdiff_t>(take);
        pending_.push_back(Pending{now + delay, std::vector<std::uint8_t>(from, to)});
        offset += take;
        delay += replyPieceGapMs_;
    };
    for (std::size_t size : replyPieces_) {
        if (offset >= out.size()) break;
        send(std::min(size, out.size() - offset));
    }
    if (offset < out.size()) send(out.size() - offset);
    SettleLocked();
}

void FaultInjector::SettleLocked() {
    const std::uint32_t now = clock_.TickCount();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!TickDue(it->dueTick, now)) {
            ++it;
            continue;
        }
        ready_.insert(ready_.end(), it->bytes.begin(), it->bytes.end());
        it = pending_.erase(it);
    }
}

// Checks the handle, then takes in what the wrapped driver has answered, so
// that ready_ holds what the host may read now.
DriverStatus FaultInjector::RefreshLocked(DriverHandle handle) {
    if (const auto status = InterceptLocked(handle)) return *status;
    std::uint32_t queued = 0;
    const DriverStatus status = Inner().GetQueueStatus(handle, queued);
    if (status != kDriverOk) return status;
    TakeAnswersLocked(handle);
    SettleLocked();
    return kDriverOk;
}

DriverStatus FaultInjector::CountDevices(std::uint32_t& count) {
    {
        std::lock_guard lock(mutex_);
        if (!present_) {
            count = 0;
            return kDriverOk;
        }
    }
    return Inner().CountDevices(count);
}

template <typename OpenCall>
DriverStatus FaultInjector::Open(DriverHandle& handle, OpenCall open) {
    std::lock_guard lock(mutex_);
    if (!present_) return kDriverDeviceNotFound;
    if (dead_) {
        // Plugged in again: the handle that died is gone.
        Inner().Close(handle_);
        handle_ = kNoDriverHandle;
        dead_ = false;
    }
    const DriverStatus status = open();
    if (status == kDriverOk) {
        handle_ = handle;
        DropLocked();
    }
    return status;
}

DriverStatus FaultInjector::OpenByDescription(std::string_view description, DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenByDescription(description, handle); });
}

DriverStatus FaultInjector::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenByDescriptionAt(description, location, handle); });
}

DriverStatus FaultInjector::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    {
        std::lock_guard lock(mutex_);
        if (!present_) {
            devices.clear();
            return kDriverOk;
        }
    }
    return Inner().ListDevices(description, devices);
}

DriverStatus FaultInjector::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenBySerial(serial, handle); });
}

std::string FaultInjector::DeviceLocation(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    if (InterceptLocked(handle)) return {};
    return Inner().DeviceLocation(handle);
}

DriverStatus FaultInjector::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                   std::uint8_t parity) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

DriverStatus FaultInjector::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetBaudRate(handle, baud);
}

DriverStatus FaultInjector::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetLatencyTimer(handle, milliseconds);
}

DriverStatus FaultInjector::Purge(DriverHandle handle, std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    const DriverStatus status = Inner().Purge(handle, mask);
    if (status == kDriverOk && (mask & kDriverPurgeRx)) {
        SettleLocked();
        ready_.clear();  // what is still on its way survives
    }
    return status;
}

DriverStatus FaultInjector::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    std::lock_guard lock(mutex_);
    if (const DriverStatus status = RefreshLocked(handle); status != kDriverOk) return status;
    received = static_cast<std::uint32_t>(ready_.size());
    return kDriverOk;
}

DriverStatus FaultInjector::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    std::lock_guard lock(mutex_);
    if (const DriverStatus status = RefreshLocked(handle); status != kDriverOk) return status;
    const std::size_t n = std::min(area.size(), ready_.size());
    std::copy_n(ready_.begin(), n, area.begin());
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(n));
    read = static_cast<std::uint32_t>(n);
    return kDriverOk;
}

DriverStatus FaultInjector::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    if (silent_) {
        std::uint32_t queued = 0;
        const DriverStatus status = Inner().GetQueueStatus(handle, queued);  // the handle must still be good
        if (status == kDriverOk) written = static_cast<std::uint32_t>(bytes.size());
        return status;
    }
    const DriverStatus status = Inner().Write(handle, bytes, written);
    if (status == kDriverOk) TakeAnswersLocked(handle);
    return status;
}

DriverStatus FaultInjector::Close(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = Inner().Close(handle);
    if (status == kDriverOk && handle == handle_) {
        handle_ = kNoDriverHandle;
        dead_ = false;
        DropLocked();
    }
    return status;
}

DriverStatus FaultInjector::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    std::unique_lock lock(mutex_);
    DriverStatus status = RefreshLocked(handle);
    if (status != kDriverOk) return status;
    std::uint32_t inner = 0;
    if (ready_.empty()) {
        if (!pending_.empty()) {
            // Our own bytes come first: sleep until the next is due, or the limit.
            std::uint32_t step = limitMs;
            const std::uint32_t now = clock_.TickCount();
            for (const Pending& p : pending_) {
                const auto left = static_cast<std::int32_t>(p.dueTick - now);
                step = std::min(step, left > 0 ? static_cast<std::uint32_t>(left) : 0u);
            }
            lock.unlock();
            clock_.Sleep(step);
            lock.lock();
        } else {
            lock.unlock();
            status = Inner().WaitForReceived(handle, limitMs, inner);
            lock.lock();
            if (const auto dead = InterceptLocked(handle)) return *dead;
            if (status != kDriverOk) return status;
        }
        TakeAnswersLocked(handle);
        SettleLocked();
    }
    received = static_cast<std::uint32_t>(ready_.size());
    return kDriverOk;
}

bool FaultInjector::HandleDead() const {
    std::lock_guard lock(mutex_);
    return dead_;
}

void FaultInjector::Plug() {
    std::lock_guard lock(mutex_);
    present_ = true;
}

void FaultInjector::Unplug() {
    std::lock_guard lock(mutex_);
    present_ = false;
    if (handle_ != kNoDriverHandle) dead_ = true;
    DropLocked();
}

void FaultInjector::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void FaultInjector::SetReplyPieces(std::vector<std::size_t> pieceSizes, std::uint32_t gapMs) {
    std::erase(pieceSizes, std::size_t{0});
    std::lock_guard lock(mutex_);
    replyPieces_ = std::move(pieceSizes);
    replyPieceGapMs_ = gapMs;
}

void FaultInjector::SendBackToBackNext(unsigned replies) {
    std::lock_guard lock(mutex_);
    backToBack_ = replies;
}

void FaultInjector::SendStrayBytesNext(std::vector<std::uint8_t> bytes, unsigned replies) {
    std::lock_guard lock(mutex_);
    strayBytes_ = std::move(bytes);
    strayReplies_ = replies;
}

void FaultInjector::SetReplyDelay(std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    replyDelayMs_ = delayMs;
}

void FaultInjector::InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    pending_.push_back(Pending{clock_.TickCount() + delayMs, std::move(bytes)});
}

}  // namespace torvik
