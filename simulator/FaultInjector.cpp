/*
 * Wraps a driver so tests can simulate device faults: unplugging, a handle that went dead, a
 * device that never answers, and answers that arrive late, in timed pieces, doubled or after stray
 * bytes. Whatever the wrapped driver answers is drained at once and shaped into pending_ pieces,
 * each due at a tick of the injected clock. SettleLocked moves due pieces into ready_, which is
 * all that GetQueueStatus, Read and WaitForReceived report. Methods ending in Locked expect mutex_
 * held. Setup calls such as Unplug, SetSilent or SetReplyPieces change how later calls behave.
 */
#include "simulator/FaultInjector.h"

#include <algorithm>
#include <cerrno>

namespace torvik {
namespace {

// The signed difference keeps the comparison right across the 32-bit tick wrap: due 5 with now
// 0xFFFFFFFE gives 7, not yet due.
bool TickDue(std::uint32_t due, std::uint32_t now) { return static_cast<std::int32_t>(due - now) <= 0; }

}  // namespace

CFaultInjector::CFaultInjector(IDeviceDriver& inner, IClock& clock) : CForwardingDriver(inner), clock_(clock) {}

// Only the handle that was open at unplug fails; the no-handle value and other handles pass
// through to the wrapped driver.
std::optional<DriverResult> CFaultInjector::InterceptLocked(DriverHandle handle) const {
    // What the system says of a USB-serial device that went away.
    if (dead_ && handle != kNoDriverHandle && handle == handle_) return DriverResult{DriverIoError, EIO};
    return std::nullopt;
}

void CFaultInjector::DropLocked() {
    // Both readable bytes and pieces still on their way are discarded.
    ready_.clear();
    pending_.clear();
}

void CFaultInjector::TakeAnswersLocked(DriverHandle handle) {
    std::uint32_t queued = 0;
    // A failed query or read, or an empty queue, takes nothing; the caller reports its own status.
    if (Inner().GetQueueStatus(handle, queued) != DriverOk || queued == 0) return;
    std::vector<std::uint8_t> answer(queued);
    std::uint32_t read = 0;
    if (Inner().Read(handle, answer, read) != DriverOk) return;
    // The read may return fewer bytes than were queued.
    answer.resize(std::min<std::size_t>(read, answer.size()));
    if (!answer.empty()) ShapeLocked(std::move(answer));
}

void CFaultInjector::ShapeLocked(std::vector<std::uint8_t> answer) {
    std::vector<std::uint8_t> out;
    // Stray bytes lead the next `strayReplies_` answers and the doubled copy follows the answer,
    // each budget used up one answer at a time.
    if (strayReplies_ > 0) {
        --strayReplies_;
        out = strayBytes_;
    }
    out.insert(out.end(), answer.begin(), answer.end());
    if (backToBack_ > 0) {
        --backToBack_;
        out.insert(out.end(), answer.begin(), answer.end());
    }
    // All pieces are timed from the same tick: with sizes {3, 4}, delay 10 and gap 5, a 10-byte
    // answer gives 3 bytes at +10, 4 at +15 and the remaining 3 at +20.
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
    // Bytes past the listed sizes go as one last piece, so an empty piece list sends the answer
    // whole.
    if (offset < out.size()) send(out.size() - offset);
    // Settling here makes an answer with no delay readable at once.
    SettleLocked();
}

void CFaultInjector::SettleLocked() {
    const std::uint32_t now = clock_.TickCount();
    // Due pieces join ready_ in the order they were queued, not in due order.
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
DriverResult CFaultInjector::RefreshLocked(DriverHandle handle) {
    if (const auto status = InterceptLocked(handle)) return *status;
    std::uint32_t queued = 0;
    // Querying the wrapped driver first passes its error up for a handle it rejects;
    // TakeAnswersLocked then queries again for the byte count.
    const DriverResult status = Inner().GetQueueStatus(handle, queued);
    if (status != DriverOk) return status;
    TakeAnswersLocked(handle);
    SettleLocked();
    return DriverOk;
}

DriverResult CFaultInjector::CountDevices(std::uint32_t& count) {
    {
        std::lock_guard lock(mutex_);
        // An unplugged device lists as zero devices without asking the wrapped driver.
        if (!present_) {
            count = 0;
            return DriverOk;
        }
    }
    return Inner().CountDevices(count);
}

template <typename OpenCall>
DriverResult CFaultInjector::Open(DriverHandle& handle, OpenCall open) {
    std::lock_guard lock(mutex_);
    if (!present_) return DriverDeviceNotFound;
    // The dead handle is closed on the wrapped driver, its result ignored, before the new open.
    if (dead_) {
        // Plugged in again: the handle that died is gone.
        Inner().Close(handle_);
        handle_ = kNoDriverHandle;
        dead_ = false;
    }
    const DriverResult status = open();
    if (status == DriverOk) {
        // The new handle becomes the one watched for unplugging, and bytes left from before are
        // dropped.
        handle_ = handle;
        DropLocked();
    }
    return status;
}

DriverResult CFaultInjector::OpenByDescription(std::string_view description, DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenByDescription(description, handle); });
}

DriverResult CFaultInjector::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                 DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenByDescriptionAt(description, location, handle); });
}

DriverResult CFaultInjector::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    {
        std::lock_guard lock(mutex_);
        if (!present_) {
            devices.clear();
            return DriverOk;
        }
    }
    return Inner().ListDevices(description, devices);
}

DriverResult CFaultInjector::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    return Open(handle, [&] { return Inner().OpenBySerial(serial, handle); });
}

std::string CFaultInjector::DeviceLocation(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    // A dead handle gets an empty location instead of an error.
    if (InterceptLocked(handle)) return {};
    return Inner().DeviceLocation(handle);
}

DriverResult CFaultInjector::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                    std::uint8_t parity) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

DriverResult CFaultInjector::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetBaudRate(handle, baud);
}

DriverResult CFaultInjector::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    return Inner().SetLatencyTimer(handle, milliseconds);
}

DriverResult CFaultInjector::Purge(DriverHandle handle, std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    const DriverResult status = Inner().Purge(handle, mask);
    if (status == DriverOk && (mask & kDriverPurgeRx)) {
        // Settling first means pieces already due count as received and are purged too.
        SettleLocked();
        ready_.clear();  // what is still on its way survives
    }
    return status;
}

DriverResult CFaultInjector::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    std::lock_guard lock(mutex_);
    if (const DriverResult status = RefreshLocked(handle); status != DriverOk) return status;
    // Bytes still pending are not counted.
    received = static_cast<std::uint32_t>(ready_.size());
    return DriverOk;
}

DriverResult CFaultInjector::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    std::lock_guard lock(mutex_);
    if (const DriverResult status = RefreshLocked(handle); status != DriverOk) return status;
    const std::size_t n = std::min(area.size(), ready_.size());
    std::copy_n(ready_.begin(), n, area.begin());
    // Bytes that do not fit in `area` stay for the next read.
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(n));
    read = static_cast<std::uint32_t>(n);
    return DriverOk;
}

DriverResult CFaultInjector::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    std::lock_guard lock(mutex_);
    if (const auto status = InterceptLocked(handle)) return *status;
    // A silent device swallows the write and reports it fully written, but no answer is ever
    // produced.
    if (silent_) {
        std::uint32_t queued = 0;
        const DriverResult status = Inner().GetQueueStatus(handle, queued);  // the handle must still be good
        if (status == DriverOk) written = static_cast<std::uint32_t>(bytes.size());
        return status;
    }
    const DriverResult status = Inner().Write(handle, bytes, written);
    // Answers are drained right after the write, so their delay runs from the write.
    if (status == DriverOk) TakeAnswersLocked(handle);
    return status;
}

DriverResult CFaultInjector::Close(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    // Close always reaches the wrapped driver, even for a dead handle; the fault state is reset
    // only for the tracked handle.
    const DriverResult status = Inner().Close(handle);
    if (status == DriverOk && handle == handle_) {
        handle_ = kNoDriverHandle;
        dead_ = false;
        DropLocked();
    }
    return status;
}

DriverResult CFaultInjector::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    std::unique_lock lock(mutex_);
    DriverResult status = RefreshLocked(handle);
    if (status != DriverOk) return status;
    std::uint32_t inner = 0;
    // Bytes already readable return at once without waiting.
    if (ready_.empty()) {
        if (!pending_.empty()) {
            // Our own bytes come first: sleep until the next is due, or the limit.
            std::uint32_t step = limitMs;
            const std::uint32_t now = clock_.TickCount();
            for (const Pending& p : pending_) {
                // A piece already past due gives a step of 0, so the sleep is the shorter of the
                // limit and the time to the soonest piece.
                const auto left = static_cast<std::int32_t>(p.dueTick - now);
                step = std::min(step, left > 0 ? static_cast<std::uint32_t>(left) : 0u);
            }
            // The lock is released while sleeping so other calls, such as Unplug, are not blocked;
            // one pass may still end with 0 bytes received.
            lock.unlock();
            clock_.Sleep(step);
            lock.lock();
        } else {
            lock.unlock();
            // The wait on the wrapped driver also runs unlocked, and the handle is checked again
            // afterwards because an unplug may have come meanwhile.
            status = Inner().WaitForReceived(handle, limitMs, inner);
            lock.lock();
            if (const auto dead = InterceptLocked(handle)) return *dead;
            if (status != DriverOk) return status;
        }
        TakeAnswersLocked(handle);
        SettleLocked();
    }
    received = static_cast<std::uint32_t>(ready_.size());
    return DriverOk;
}

bool CFaultInjector::HandleDead() const {
    std::lock_guard lock(mutex_);
    return dead_;
}

void CFaultInjector::Plug() {
    std::lock_guard lock(mutex_);
    present_ = true;
}

void CFaultInjector::Unplug() {
    std::lock_guard lock(mutex_);
    present_ = false;
    // The handle is marked dead only when one is open; Plug does not revive it, the next open
    // closes it.
    if (handle_ != kNoDriverHandle) dead_ = true;
    DropLocked();
}

void CFaultInjector::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void CFaultInjector::SetReplyPieces(std::vector<std::size_t> pieceSizes, std::uint32_t gapMs) {
    // A zero size would queue an empty piece and still add a gap, so such sizes are removed.
    std::erase(pieceSizes, std::size_t{0});
    std::lock_guard lock(mutex_);
    replyPieces_ = std::move(pieceSizes);
    replyPieceGapMs_ = gapMs;
}

void CFaultInjector::SendBackToBackNext(unsigned replies) {
    std::lock_guard lock(mutex_);
    backToBack_ = replies;
}

void CFaultInjector::SendStrayBytesNext(std::vector<std::uint8_t> bytes, unsigned replies) {
    std::lock_guard lock(mutex_);
    strayBytes_ = std::move(bytes);
    strayReplies_ = replies;
}

void CFaultInjector::SetReplyDelay(std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    replyDelayMs_ = delayMs;
}

void CFaultInjector::InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    // Injected bytes skip the shaping: no stray bytes, doubling or pieces, only the delay from
    // now.
    pending_.push_back(Pending{clock_.TickCount() + delayMs, std::move(bytes)});
}

}  // namespace torvik
