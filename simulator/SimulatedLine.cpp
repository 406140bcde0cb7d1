// The chip and driver side of the simulated interface: handles, queues, time
// and pacing.
#include "simulator/SimulatedLine.h"

#include <algorithm>

#include "simulator/ChipTiming.h"

namespace torvik {
namespace {

// Takes the difference as a signed 32-bit value, so the test still holds across the tick counter's
// wrap. For example, due = 2 and now = 0xFFFFFFFE differ by +4, so the entry is not yet due. Equal
// ticks count as due.
bool TickDue(std::uint32_t due, std::uint32_t now) { return static_cast<std::int32_t>(due - now) <= 0; }

// SetLatencyTimer rejects anything below this with DriverInvalidParameter and keeps the previous
// timer value.
constexpr std::uint8_t kMinLatencyMs = 2;

}  // namespace

// Only references are kept, so the device and the clock must outlive the line.
CSimulatedLine::CSimulatedLine(CSimulatedDevice& device, IClock& clock, Pacing pacing)
    : device_(device), clock_(clock), pacing_(pacing) {}

CSimulatedLine::~CSimulatedLine() = default;

// A handle passes only if it is the one open now. Because kNoDriverHandle is refused first, it
// never matches, even while nothing is open and openHandle_ holds that same value.
DriverStatus CSimulatedLine::CheckHandleLocked(DriverHandle handle) const {
    return handle != kNoDriverHandle && handle == openHandle_ ? DriverOk : DriverInvalidHandle;
}

// Moves every pending entry whose due point has passed onto the end of rxQueue_, in pending_
// order. Instant mode compares ticks and paced mode compares steady_clock times, since each mode
// fills only its own field of Pending. The caller must hold mutex_. Each host-facing read, count
// and wait calls this first, so what the host sees matches the current time.
void CSimulatedLine::SettleLocked() {
    const std::uint32_t nowTick = clock_.TickCount();
    const SteadyTime nowTime = std::chrono::steady_clock::now();
    // erase hands back the following entry, so the iterator is advanced only for entries left in
    // place.
    for (auto it = pending_.begin(); it != pending_.end();) {
        const bool due = Paced() ? it->dueTime <= nowTime : TickDue(it->dueTick, nowTick);
        if (!due) {
            ++it;
            continue;
        }
        rxQueue_.insert(rxQueue_.end(), it->bytes.begin(), it->bytes.end());
        it = pending_.erase(it);
    }
}

// Looks only at dueTick, so the answer is meaningful in instant mode, which is where
// WaitForReceived uses it. Entries already due count as 0, and an empty pending_ gives nullopt.
// Example: at tick 100, entries due at 105 and 130 give 5.
std::optional<std::uint32_t> CSimulatedLine::MsUntilNextDueLocked() {
    std::optional<std::uint32_t> next;
    const std::uint32_t now = clock_.TickCount();
    for (const Pending& p : pending_) {
        const std::int32_t left = static_cast<std::int32_t>(p.dueTick - now);
        const std::uint32_t ms = left > 0 ? static_cast<std::uint32_t>(left) : 0;
        if (!next || ms < *next) next = ms;
    }
    return next;
}

// Empty answers queue nothing and wake no one. In instant mode the single entry is due at the
// current tick, so the next settle makes it readable.
void CSimulatedLine::QueueAnswerLocked(std::vector<std::uint8_t> bytes, SteadyTime arrival) {
    if (bytes.empty()) return;
    if (!Paced()) {
        pending_.push_back(Pending{clock_.TickCount(), {}, std::move(bytes)});
        // Wakes paced waiters in WaitForReceived so they recompute their wake time.
        arrived_.notify_all();
        return;
    }
    // The answer goes on the wire when the host's frame has arrived and the previous answer has
    // finished. rxFree_ then moves past this answer so answers never overlap. Example: a frame
    // arriving at t while the last answer runs until t+3 ms makes this one start at t+3 ms.
    const SteadyTime start = std::max(arrival, rxFree_);
    rxFree_ = start + WireTime(bytes.size());
    std::optional<std::chrono::milliseconds> latency;
    if (pacing_ == Pacing::kWire115200WithLatencyTimer) latency = std::chrono::milliseconds(latencyMs_);
    // ChipPackets splits the answer into pieces, each due at an offset from start. The latency
    // timer is passed only in the latency-timer mode.
    for (const ChipPacket& packet : ChipPackets(bytes.size(), latency)) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(packet.offset);
        const auto end = begin + static_cast<std::ptrdiff_t>(packet.length);
        // dueTick stays 0 here because paced entries are judged by dueTime alone.
        pending_.push_back(Pending{0, start + packet.due, std::vector<std::uint8_t>(begin, end)});
    }
    arrived_.notify_all();
}

// Discards both readable and in-flight bytes, and has the device drop any frame it has half
// assembled, so a fresh open or a close starts clean.
void CSimulatedLine::DropQueuesLocked() {
    rxQueue_.clear();
    pending_.clear();
    device_.DropPartialFrame();
}

// Always reports one device, whatever is open or configured.
DriverResult CSimulatedLine::CountDevices(std::uint32_t& count) {
    count = 1;
    return DriverOk;
}

DriverResult CSimulatedLine::OpenByDescription(std::string_view description, DriverHandle& handle) {
    std::lock_guard lock(mutex_);
    // The description must match exactly; anything else opens nothing.
    if (description != description_) return DriverDeviceNotFound;
    return OpenLocked(handle);
}

DriverResult CSimulatedLine::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    std::lock_guard lock(mutex_);
    devices.clear();
    // Gives an empty list, still with DriverOk, when the description differs.
    if (description == description_) devices.push_back(DriverDeviceEntry{port_, chipSerial_, description_});
    return DriverOk;
}

DriverResult CSimulatedLine::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    std::lock_guard lock(mutex_);
    if (serial != chipSerial_) return DriverDeviceNotFound;
    return OpenLocked(handle);
}

// Only one handle may be open; a second open fails with DriverDeviceNotOpened until Close. Handles
// count up from 1, so a closed handle does not become valid again on reopen. latencyMs_ is not
// reset here, so the timer carries over between handles.
DriverResult CSimulatedLine::OpenLocked(DriverHandle& handle) {
    if (openHandle_ != kNoDriverHandle) return DriverDeviceNotOpened;  // busy
    openHandle_ = nextHandle_++;
    DropQueuesLocked();
    handle = openHandle_;
    return DriverOk;
}

// The line settings are accepted and ignored; only the handle is checked.
DriverResult CSimulatedLine::SetDataCharacteristics(DriverHandle handle, std::uint8_t, std::uint8_t, std::uint8_t) {
    std::lock_guard lock(mutex_);
    return CheckHandleLocked(handle);
}

DriverResult CSimulatedLine::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    // baud_ is only stored for BaudRate(); pacing here does not read it.
    if (status == DriverOk) baud_ = baud;
    return status;
}

DriverResult CSimulatedLine::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    // The handle is checked first, so a bad handle is reported even with a bad value.
    if (milliseconds < kMinLatencyMs) return DriverInvalidParameter;
    latencyMs_ = milliseconds;
    return DriverOk;
}

DriverResult CSimulatedLine::Purge(DriverHandle handle, std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    // Only the receive bit has an effect. Settling first also clears bytes already due, while
    // entries still pending arrive later as usual.
    if (mask & kDriverPurgeRx) {
        SettleLocked();
        rxQueue_.clear();
    }
    return DriverOk;
}

DriverResult CSimulatedLine::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    SettleLocked();
    received = static_cast<std::uint32_t>(rxQueue_.size());
    return DriverOk;
}

DriverResult CSimulatedLine::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    SettleLocked();
    // Takes the oldest bytes, at most area.size(). An empty area or an empty queue gives read = 0
    // with DriverOk.
    const std::size_t n = std::min(area.size(), rxQueue_.size());
    std::copy_n(rxQueue_.begin(), n, area.begin());
    rxQueue_.erase(rxQueue_.begin(), rxQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    read = static_cast<std::uint32_t>(n);
    return DriverOk;
}

DriverResult CSimulatedLine::Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    // Writes are buffered: the call returns at once, the bytes reach the
    // interface after their wire time.
    SteadyTime arrival{};
    if (Paced()) {
        // Each write starts after the previous one has finished. Example: if the last write ends 5
        // ms from now, arrival is now + 5 ms + WireTime(n). In instant mode arrival stays default
        // and QueueAnswerLocked ignores it.
        arrival = std::max(std::chrono::steady_clock::now(), txFree_) + WireTime(bytes.size());
        txFree_ = arrival;
    }
    // The device gets the bytes at once; only its answers carry the paced arrival time.
    for (std::vector<std::uint8_t>& answer : device_.Receive(bytes)) QueueAnswerLocked(std::move(answer), arrival);
    written = static_cast<std::uint32_t>(bytes.size());
    return DriverOk;
}

DriverResult CSimulatedLine::Close(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    openHandle_ = kNoDriverHandle;
    DropQueuesLocked();
    // Wakes paced waiters, whose loop ends because their handle is no longer the open one.
    arrived_.notify_all();
    return DriverOk;
}

// In instant mode there is at most one sleep before returning, even if nothing arrived. In paced
// mode the wait continues until bytes are readable, the handle closes or the limit passes. In both
// modes the call returns DriverOk with the current count, also on timeout.
DriverResult CSimulatedLine::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    std::unique_lock lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != DriverOk) return status;
    SettleLocked();
    if (!Paced()) {
        if (rxQueue_.empty()) {
            const std::optional<std::uint32_t> next = MsUntilNextDueLocked();
            // Sleeps until the next entry is due, capped by the limit. Example: limit 50 with an
            // entry due in 5 sleeps 5; with nothing pending it sleeps 50. The lock is released
            // meanwhile so other threads can write.
            const std::uint32_t step = next ? std::min(*next, limitMs) : limitMs;
            lock.unlock();
            clock_.Sleep(step);
            lock.lock();
            SettleLocked();
        }
    } else {
        const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (rxQueue_.empty() && openHandle_ == handle) {
            SteadyTime wake = deadline;
            // The wake time is recomputed each pass, because a write may have queued an earlier
            // entry and notified.
            for (const Pending& p : pending_) wake = std::min(wake, p.dueTime);
            arrived_.wait_until(lock, wake);
            SettleLocked();
            // The deadline is checked only after settling, so bytes that became due at the
            // deadline are still counted.
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
    received = static_cast<std::uint32_t>(rxQueue_.size());
    return DriverOk;
}

void CSimulatedLine::SetDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

void CSimulatedLine::SetChipSerial(std::string serial, std::string port) {
    std::lock_guard lock(mutex_);
    chipSerial_ = std::move(serial);
    port_ = std::move(port);
}

bool CSimulatedLine::IsOpen() const {
    std::lock_guard lock(mutex_);
    return openHandle_ != kNoDriverHandle;
}

std::uint32_t CSimulatedLine::BaudRate() const {
    std::lock_guard lock(mutex_);
    return baud_;
}

std::uint8_t CSimulatedLine::LatencyTimer() const {
    std::lock_guard lock(mutex_);
    return latencyMs_;
}

}  // namespace torvik
