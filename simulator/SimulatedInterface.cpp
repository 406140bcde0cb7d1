// Driver side of the simulated interface: handles, queues, time and pacing.
#include <algorithm>

#include "simulator/SimulatedInterface.h"

namespace torvik {
namespace {

// 10 bits per byte at 115200 baud.
std::chrono::nanoseconds WireTime(std::size_t bytes) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * 10'000'000'000ULL / 115200ULL));
}

bool TickDue(std::uint32_t due, std::uint32_t now) { return static_cast<std::int32_t>(due - now) <= 0; }

}  // namespace

SimulatedInterface::SimulatedInterface(IClock& clock, Pacing pacing) : clock_(clock), pacing_(pacing) {
    infoTexts_[1] = std::string("TV00000001");
    infoTexts_[133] = std::string("V1.00");
    infoTexts_[2] = std::string("HW1.0");
}

SimulatedInterface::~SimulatedInterface() = default;

DriverStatus SimulatedInterface::CheckHandleLocked(DriverHandle handle) {
    if (handle == kNoDriverHandle || handle != openHandle_) {
        ++staleHandleCalls_;
        return kDriverInvalidHandle;
    }
    return handleDead_ ? kDriverIoError : kDriverOk;
}

void SimulatedInterface::SettleLocked() {
    const std::uint32_t nowTick = clock_.TickCount();
    const SteadyTime nowTime = std::chrono::steady_clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const bool due = pacing_ == Pacing::kInstant ? TickDue(it->dueTick, nowTick) : it->dueTime <= nowTime;
        if (!due) {
            ++it;
            continue;
        }
        rxQueue_.insert(rxQueue_.end(), it->bytes.begin(), it->bytes.end());
        it = pending_.erase(it);
    }
}

std::optional<std::uint32_t> SimulatedInterface::MsUntilNextDueLocked() {
    std::optional<std::uint32_t> next;
    const std::uint32_t now = clock_.TickCount();
    for (const Pending& p : pending_) {
        const std::int32_t left = static_cast<std::int32_t>(p.dueTick - now);
        const std::uint32_t ms = left > 0 ? static_cast<std::uint32_t>(left) : 0;
        if (!next || ms < *next) next = ms;
    }
    return next;
}

void SimulatedInterface::QueueReplyLocked(std::vector<std::uint8_t> bytes, std::uint32_t extraDelayMs,
                                          SteadyTime wireStart) {
    Pending p;
    const std::uint32_t delay = replyDelayMs_ + extraDelayMs;
    if (pacing_ == Pacing::kInstant) {
        p.dueTick = clock_.TickCount() + delay;
    } else {
        const SteadyTime start = std::max(wireStart + std::chrono::milliseconds(delay), rxFree_);
        p.dueTime = start + WireTime(bytes.size());
        rxFree_ = p.dueTime;
    }
    p.bytes = std::move(bytes);
    pending_.push_back(std::move(p));
    arrived_.notify_all();
}

void SimulatedInterface::SendToHostLocked(const std::vector<std::uint8_t>& reply, SteadyTime wireStart) {
    if (silent_) return;
    std::vector<std::uint8_t> out;
    if (strayReplies_ > 0) {
        --strayReplies_;
        out = strayBytes_;
    }
    out.insert(out.end(), reply.begin(), reply.end());
    if (backToBack_ > 0) {
        --backToBack_;
        out.insert(out.end(), reply.begin(), reply.end());
    }
    std::size_t offset = 0;
    std::uint32_t delay = 0;
    for (std::size_t size : replyPieces_) {
        if (offset >= out.size()) break;
        const std::size_t take = std::min(size, out.size() - offset);
        QueueReplyLocked(std::vector<std::uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(offset),
                                                   out.begin() + static_cast<std::ptrdiff_t>(offset + take)),
                         delay, wireStart);
        offset += take;
        delay += replyPieceGapMs_;
    }
    if (offset < out.size())
        QueueReplyLocked(std::vector<std::uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(offset), out.end()),
                         delay, wireStart);
}

// ---- IDeviceDriver

DriverStatus SimulatedInterface::CountDevices(std::uint32_t& count) {
    std::lock_guard lock(mutex_);
    count = present_ ? 1 : 0;
    return kDriverOk;
}

DriverStatus SimulatedInterface::OpenByDescription(std::string_view description, DriverHandle& handle) {
    std::lock_guard lock(mutex_);
    ++openAttempts_;
    if (!present_ || description != description_) return kDriverDeviceNotFound;
    if (openHandle_ != kNoDriverHandle && !handleDead_) return kDriverDeviceNotOpened;  // busy
    openHandle_ = nextHandle_++;
    handleDead_ = false;
    rxQueue_.clear();
    pending_.clear();
    hostFrames_.Clear();
    ++openCount_;
    handle = openHandle_;
    return kDriverOk;
}

DriverStatus SimulatedInterface::SetDataCharacteristics(DriverHandle handle, std::uint8_t, std::uint8_t,
                                                        std::uint8_t) {
    std::lock_guard lock(mutex_);
    return CheckHandleLocked(handle);
}

DriverStatus SimulatedInterface::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status == kDriverOk) baud_ = baud;
    return status;
}

DriverStatus SimulatedInterface::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status == kDriverOk) latencyCalls_.push_back(milliseconds);
    return status;
}

DriverStatus SimulatedInterface::Purge(DriverHandle handle, std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != kDriverOk) return status;
    if (mask & kDriverPurgeRx) {
        ++purgeCount_;
        SettleLocked();
        rxQueue_.clear();
    }
    return kDriverOk;
}

DriverStatus SimulatedInterface::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != kDriverOk) return status;
    SettleLocked();
    received = static_cast<std::uint32_t>(rxQueue_.size());
    return kDriverOk;
}

DriverStatus SimulatedInterface::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != kDriverOk) return status;
    SettleLocked();
    const std::size_t n = std::min(area.size(), rxQueue_.size());
    std::copy_n(rxQueue_.begin(), n, area.begin());
    rxQueue_.erase(rxQueue_.begin(), rxQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    read = static_cast<std::uint32_t>(n);
    return kDriverOk;
}

DriverStatus SimulatedInterface::Write(DriverHandle handle, std::span<const std::uint8_t> bytes,
                                       std::uint32_t& written) {
    std::lock_guard lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != kDriverOk) return status;
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    hostFrames_.Append(bytes);
    // Writes are buffered: the call returns at once, the bytes reach the
    // interface after their wire time.
    SteadyTime arrival{};
    if (pacing_ == Pacing::kWire115200) {
        arrival = std::max(std::chrono::steady_clock::now(), txFree_) + WireTime(bytes.size());
        txFree_ = arrival;
    }
    ConsumeHostBytesLocked(arrival);
    written = static_cast<std::uint32_t>(bytes.size());
    return kDriverOk;
}

DriverStatus SimulatedInterface::Close(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    if (handle == kNoDriverHandle || handle != openHandle_) {
        ++staleHandleCalls_;
        return kDriverInvalidHandle;
    }
    openHandle_ = kNoDriverHandle;
    handleDead_ = false;
    rxQueue_.clear();
    pending_.clear();
    hostFrames_.Clear();
    arrived_.notify_all();
    return kDriverOk;
}

DriverStatus SimulatedInterface::WaitForReceived(DriverHandle handle, std::uint32_t limitMs,
                                                 std::uint32_t& received) {
    std::unique_lock lock(mutex_);
    const DriverStatus status = CheckHandleLocked(handle);
    if (status != kDriverOk) return status;
    SettleLocked();
    if (pacing_ == Pacing::kInstant) {
        if (rxQueue_.empty()) {
            const std::optional<std::uint32_t> next = MsUntilNextDueLocked();
            const std::uint32_t step = next ? std::min(*next, limitMs) : limitMs;
            lock.unlock();
            clock_.Sleep(step);
            lock.lock();
            SettleLocked();
        }
    } else {
        const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (rxQueue_.empty() && openHandle_ == handle && !handleDead_) {
            SteadyTime wake = deadline;
            for (const Pending& p : pending_) wake = std::min(wake, p.dueTime);
            arrived_.wait_until(lock, wake);
            SettleLocked();
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
    received = static_cast<std::uint32_t>(rxQueue_.size());
    return kDriverOk;
}

// ---- Identity, BIOS mode and records

void SimulatedInterface::SetSerial(std::string text) { SetInfoText(1, std::move(text)); }
void SimulatedInterface::SetFirmwareVersion(std::string text) { SetInfoText(133, std::move(text)); }
void SimulatedInterface::SetHardwareVersion(std::optional<std::string> text) { SetInfoText(2, std::move(text)); }

void SimulatedInterface::SetInfoText(std::uint8_t selector, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    infoTexts_[selector] = std::move(text);
}

std::string SimulatedInterface::FirmwareVersion() const {
    std::lock_guard lock(mutex_);
    const auto it = infoTexts_.find(133);
    return it != infoTexts_.end() && it->second ? *it->second : std::string();
}

void SimulatedInterface::SetDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

void SimulatedInterface::SetBiosMode(bool on) {
    std::lock_guard lock(mutex_);
    biosMode_ = on;
}

bool SimulatedInterface::BiosMode() const {
    std::lock_guard lock(mutex_);
    return biosMode_;
}

std::vector<std::uint8_t> SimulatedInterface::ProgrammedBytes(std::uint32_t area) const {
    std::lock_guard lock(mutex_);
    const auto it = programmed_.find(area);
    return it != programmed_.end() ? it->second : std::vector<std::uint8_t>{};
}

std::vector<SimulatedProgramRun> SimulatedInterface::ProgramRuns() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

std::vector<SimulatedInfoRecord> SimulatedInterface::InfoRecords() const {
    std::lock_guard lock(mutex_);
    return infoRecords_;
}

std::optional<std::vector<std::uint8_t>> SimulatedInterface::ParameterBlock() const {
    std::lock_guard lock(mutex_);
    return parameterBlock_;
}

std::vector<std::uint8_t> SimulatedInterface::ProgressHistory() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void SimulatedInterface::SetLog(std::vector<std::uint8_t> bytes, std::size_t pieceSize) {
    pieceSize = std::clamp<std::size_t>(pieceSize, 1, kMaxLogPiece);
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        const std::size_t end = std::min(bytes.size(), at + pieceSize);
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    SetLogPieces(std::move(pieces));
}

void SimulatedInterface::SetLogPieces(std::vector<std::vector<std::uint8_t>> pieces) {
    for (auto& piece : pieces)
        if (piece.size() > kMaxLogPiece) piece.resize(kMaxLogPiece);
    std::lock_guard lock(mutex_);
    logPieces_ = std::move(pieces);
    logNext_ = 0;
}

std::vector<SimulatedReceived> SimulatedInterface::History() const {
    std::lock_guard lock(mutex_);
    return history_;
}

std::vector<std::uint8_t> SimulatedInterface::CommandCodes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> codes;
    for (const SimulatedReceived& r : history_) {
        const bool wake = !r.control && r.payload.size() == 1 && r.payload[0] == 0xF1;
        if (!wake) codes.push_back(r.code);
    }
    return codes;
}

std::vector<std::uint8_t> SimulatedInterface::WrittenBytes() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void SimulatedInterface::ClearRecord() {
    std::lock_guard lock(mutex_);
    history_.clear();
    written_.clear();
    latencyCalls_.clear();
    openCount_ = openAttempts_ = purgeCount_ = staleHandleCalls_ = 0;
}

std::vector<std::uint8_t> SimulatedInterface::LatencyTimerCalls() const {
    std::lock_guard lock(mutex_);
    return latencyCalls_;
}

std::size_t SimulatedInterface::OpenCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

std::size_t SimulatedInterface::OpenAttempts() const {
    std::lock_guard lock(mutex_);
    return openAttempts_;
}

std::size_t SimulatedInterface::PurgeCount() const {
    std::lock_guard lock(mutex_);
    return purgeCount_;
}

std::size_t SimulatedInterface::StaleHandleCalls() const {
    std::lock_guard lock(mutex_);
    return staleHandleCalls_;
}

bool SimulatedInterface::IsOpen() const {
    std::lock_guard lock(mutex_);
    return openHandle_ != kNoDriverHandle && !handleDead_;
}

std::uint32_t SimulatedInterface::BaudRate() const {
    std::lock_guard lock(mutex_);
    return baud_;
}

// ---- Faults

void SimulatedInterface::Plug() {
    std::lock_guard lock(mutex_);
    present_ = true;
}

void SimulatedInterface::Unplug() {
    std::lock_guard lock(mutex_);
    present_ = false;
    if (openHandle_ != kNoDriverHandle) handleDead_ = true;
    rxQueue_.clear();
    pending_.clear();
    hostFrames_.Clear();
    arrived_.notify_all();
}

void SimulatedInterface::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void SimulatedInterface::RefuseNextWriteBlocks(unsigned count) {
    std::lock_guard lock(mutex_);
    refuseBlocks_ = count;
}

void SimulatedInterface::SetCommandStatus(std::uint8_t code, std::uint8_t status) {
    std::lock_guard lock(mutex_);
    if (status == 0)
        commandStatus_.erase(code);
    else
        commandStatus_[code] = status;
}

void SimulatedInterface::SetReplyPieces(std::vector<std::size_t> pieceSizes, std::uint32_t gapMs) {
    std::erase(pieceSizes, std::size_t{0});
    std::lock_guard lock(mutex_);
    replyPieces_ = std::move(pieceSizes);
    replyPieceGapMs_ = gapMs;
}

void SimulatedInterface::SendBackToBackNext(unsigned replies) {
    std::lock_guard lock(mutex_);
    backToBack_ = replies;
}

void SimulatedInterface::SendStrayBytesNext(std::vector<std::uint8_t> bytes, unsigned replies) {
    std::lock_guard lock(mutex_);
    strayBytes_ = std::move(bytes);
    strayReplies_ = replies;
}

void SimulatedInterface::SetReplyDelay(std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    replyDelayMs_ = delayMs;
}

void SimulatedInterface::InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    Pending p;
    p.dueTick = clock_.TickCount() + delayMs;
    p.dueTime = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    p.bytes = std::move(bytes);
    pending_.push_back(std::move(p));
    arrived_.notify_all();
}

}  // namespace torvik
