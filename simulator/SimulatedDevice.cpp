// The interface's side of the line: what it does with each frame.
#include "simulator/SimulatedDevice.h"

#include <algorithm>

#include "wire/ByteOrder.h"
#include "wire/device/CommandPayloads.h"
#include "wire/device/DeviceFrame.h"

namespace torvik {
namespace {

constexpr std::uint8_t kStatusRefused = 0x01;
constexpr std::uint8_t kStatusMalformed = 0x02;
constexpr std::uint8_t kStatusNoRun = 0x03;
constexpr std::uint8_t kStatusNotInBios = 0x04;
constexpr std::uint8_t kStatusUnknown = 0x7F;

bool IsWake(const HostFrame& frame) {
    return !frame.control && frame.payload.size() == 1 && frame.payload[0] == kWakeByte;
}

bool NeedsBiosMode(std::uint8_t code) {
    switch (code) {
        case kCmdBeginProgram:
        case kCmdPrepareProgram:
        case kCmdWriteBlock:
        case kCmdEndProgram:
        case kCmdReadLog:
            return true;
        default:
            return false;
    }
}

}  // namespace

CSimulatedDevice::CSimulatedDevice() {
    infoTexts_[kInfoSerialNumber] = std::string("TV00000001");
    infoTexts_[kInfoFirmwareVersion] = std::string("V1.00");
    infoTexts_[kInfoHardwareVersion] = std::string("HW1.0");
}

// Appends the bytes to the frame splitter and then drains every complete frame it now holds. Bytes
// of an unfinished frame stay buffered for the next call. Frames that get no answer add no entry,
// so a wake frame and a query sent in one call give a single entry, the query's reply.
std::vector<std::vector<std::uint8_t>> CSimulatedDevice::Receive(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::uint8_t>> answers;
    host_.Append(bytes);
    while (std::optional<HostFrame> frame = host_.Next()) {
        std::optional<std::vector<std::uint8_t>> answer =
            frame->control ? OnControlLocked(frame->code) : OnFrameLocked(*frame);
        if (answer) answers.push_back(std::move(*answer));
    }
    return answers;
}

// Clears only the splitter's buffered bytes. The mode, runs, log position and wake count are left
// as they are.
void CSimulatedDevice::DropPartialFrame() {
    std::lock_guard lock(mutex_);
    host_.Clear();
}

// The burst check is read before the count is reset, because any control frame ends a burst, even
// one that is not answered. So 1A counts as woken only when it comes directly after
// kWakeBurstFrames wake frames.
std::optional<std::vector<std::uint8_t>> CSimulatedDevice::OnControlLocked(std::uint8_t code) {
    const bool woken = wakesInARow_ >= kWakeBurstFrames;
    wakesInARow_ = 0;
    switch (code) {
        case kControlBios:
            // In strict mode an unwoken 1A returns here. It leaves BIOS mode and the log position
            // untouched.
            if (strict_ && !woken) return std::nullopt;
            biosMode_ = true;
            // Rewinds the log, so the next ReadLog answers with the first piece again.
            logNext_ = 0;
            break;
        case kControl00:
            biosMode_ = false;
            break;
        case kControl2B:
            break;
        default:
            return std::nullopt;  // 03 and anything else: no answer
    }
    const auto echo = ControlFrame(code);
    return std::vector<std::uint8_t>(echo.begin(), echo.end());
}

std::optional<std::vector<std::uint8_t>> CSimulatedDevice::OnFrameLocked(const HostFrame& frame) {
    // Returns before wakesInARow_ is touched, so a frame with a bad check byte neither adds to a
    // wake burst nor breaks one.
    if (strict_ && !frame.checkOk) return std::nullopt;  // as if it never arrived
    if (IsWake(frame)) {
        ++wakesInARow_;
        return std::nullopt;
    }
    // Any other checked data frame breaks the burst, an empty one included.
    wakesInARow_ = 0;
    // An empty payload gets no answer. This also keeps AnswerLocked's read of payload[0] in range.
    if (frame.payload.empty()) return std::nullopt;
    return EncodeFrame(AnswerLocked(frame.payload));
}

// Requires a non-empty payload. A forced status is checked before the strict BIOS test, so it
// applies in any mode, and the command changes no state.
std::vector<std::uint8_t> CSimulatedDevice::AnswerLocked(const std::vector<std::uint8_t>& payload) {
    const std::uint8_t code = payload[0];
    if (const auto forced = commandStatus_.find(code); forced != commandStatus_.end()) {
        // A QueryInfo refusal carries a byte after the status so the host sees the status itself.
        if (code == kCmdQueryInfo) return {code, forced->second, 0};
        return {code, forced->second};
    }
    // The check comes before the switch, so a command refused here leaves runs, log position and
    // refusal count unchanged.
    if (strict_ && !biosMode_ && NeedsBiosMode(code)) return {code, kStatusNotInBios};
    switch (code) {
        case kCmdQueryInfo: {
            // A too-short QueryInfo also carries the trailing 0 byte, like a refused one.
            if (payload.size() < kQueryInfoRequestSize) return {code, kStatusMalformed, 0};
            const auto it = infoTexts_.find(payload[1]);
            // A selector set to nullopt through SetInfoText is refused exactly like an unknown
            // one.
            if (it == infoTexts_.end() || !it->second) return {code, kStatusRefused, 0};
            std::vector<std::uint8_t> reply{code, kReplyOk};
            const std::string& text = *it->second;
            // The text is cut so that code, status and text fit one frame payload: at most
            // kMaxFramePayload - kReplyHeaderSize text bytes.
            const std::size_t kept = std::min(text.size(), kMaxFramePayload - kReplyHeaderSize);
            reply.insert(reply.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
            return reply;
        }
        case kCmdWriteInfo: {
            if (payload.size() < kWriteInfoHeaderSize) return {code, kStatusMalformed};
            SimulatedInfoRecord record{payload[1], payload[2], {payload.begin() + kWriteInfoHeaderSize, payload.end()}};
            if (record.selector == kInfoFirmwareVersion && record.tag == kTagFirmwareVersion) {
                // The firmware text runs up to the first zero byte, or to the end of the data if
                // there is none. Later QueryInfo replies report this text.
                const auto end = std::find(record.data.begin(), record.data.end(), std::uint8_t{0});
                infoTexts_[kInfoFirmwareVersion] = std::string(record.data.begin(), end);
            }
            if (record.selector == kInfoParameterBlock && record.tag == kTagParameterBlock)
                parameterBlock_ = record.data;
            // Every well-formed WriteInfo is recorded, whatever its selector and tag.
            infoRecords_.push_back(std::move(record));
            return {code, kReplyOk};
        }
        case kCmdBeginProgram: {
            if (payload.size() < kBeginProgramRequestSize) return {code, kStatusMalformed};
            SimulatedProgramRun run;
            // The area is read as 32 little-endian bits starting after the code byte. A
            // BeginProgram while a run is active leaves the earlier run in runs_, not completed,
            // and makes the new one active.
            run.area = ReadLittleEndian32(payload, 1);
            runs_.push_back(std::move(run));
            // This index stays valid because runs_ is only ever appended to.
            activeRun_ = runs_.size() - 1;
            return {code, kReplyOk};
        }
        case kCmdPrepareProgram:
            if (!activeRun_) return {code, kStatusNoRun};
            runs_[*activeRun_].prepared = true;
            return {code, kReplyOk};
        case kCmdWriteBlock: {
            // Scripted refusals are taken before the active-run check, so they are used up even
            // when no run is open. Refused block bytes are not kept.
            if (refuseBlocks_ > 0) {
                --refuseBlocks_;
                return {code, kStatusRefused};
            }
            if (!activeRun_) return {code, kStatusNoRun};
            SimulatedProgramRun& run = runs_[*activeRun_];
            // Everything after the code byte is block data. Blocks are appended in the order they
            // arrive.
            run.bytes.insert(run.bytes.end(), payload.begin() + kCommandCodeSize, payload.end());
            ++run.blocks;
            return {code, kReplyOk};
        }
        case kCmdEndProgram: {
            if (!activeRun_) return {code, kStatusNoRun};
            SimulatedProgramRun& run = runs_[*activeRun_];
            run.completed = true;
            // Each completed run replaces whatever an earlier run stored for the same area.
            programmed_[run.area] = run.bytes;
            // With no active run, any further WriteBlock or EndProgram is answered with
            // kStatusNoRun.
            activeRun_.reset();
            return {code, kReplyOk};
        }
        case kCmdShowProgress:
            // Stores the byte after the code, or 0 when the request carries none.
            progress_.push_back(payload.size() > kCommandCodeSize ? payload[kCommandCodeSize] : 0);
            return {code, kReplyOk};
        case kCmdReadLog: {
            std::vector<std::uint8_t> reply{code, kReplyOk};
            // Once every piece has been sent, each ReadLog gets only code and status.
            if (logNext_ < logPieces_.size()) {
                const auto& piece = logPieces_[logNext_++];
                reply.insert(reply.end(), piece.begin(), piece.end());
            }
            return reply;
        }
        default:
            return {code, kStatusUnknown};
    }
}

void CSimulatedDevice::SetStrict(bool strict) {
    std::lock_guard lock(mutex_);
    strict_ = strict;
}

void CSimulatedDevice::SetInfoText(std::uint8_t selector, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    infoTexts_[selector] = std::move(text);
}

std::string CSimulatedDevice::InfoText(std::uint8_t selector) const {
    std::lock_guard lock(mutex_);
    const auto it = infoTexts_.find(selector);
    return it != infoTexts_.end() && it->second ? *it->second : std::string();
}

void CSimulatedDevice::SetBiosMode(bool on) {
    std::lock_guard lock(mutex_);
    biosMode_ = on;
}

bool CSimulatedDevice::BiosMode() const {
    std::lock_guard lock(mutex_);
    return biosMode_;
}

std::vector<std::uint8_t> CSimulatedDevice::ProgrammedBytes(std::uint32_t area) const {
    std::lock_guard lock(mutex_);
    const auto it = programmed_.find(area);
    return it != programmed_.end() ? it->second : std::vector<std::uint8_t>{};
}

std::vector<SimulatedProgramRun> CSimulatedDevice::ProgramRuns() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

std::vector<SimulatedInfoRecord> CSimulatedDevice::InfoRecords() const {
    std::lock_guard lock(mutex_);
    return infoRecords_;
}

std::optional<std::vector<std::uint8_t>> CSimulatedDevice::ParameterBlock() const {
    std::lock_guard lock(mutex_);
    return parameterBlock_;
}

std::vector<std::uint8_t> CSimulatedDevice::ProgressHistory() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void CSimulatedDevice::SetLog(std::vector<std::uint8_t> bytes, std::size_t pieceSize) {
    // A pieceSize of 0 becomes 1, and anything above kMaxLogPiece is cut to it. For example, 10
    // bytes with pieceSize 4 give pieces of 4, 4 and 2 bytes. Empty bytes give no pieces.
    pieceSize = std::clamp<std::size_t>(pieceSize, 1, kMaxLogPiece);
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        const std::size_t end = std::min(bytes.size(), at + pieceSize);
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    SetLogPieces(std::move(pieces));
}

void CSimulatedDevice::SetLogPieces(std::vector<std::vector<std::uint8_t>> pieces) {
    // Pieces are trimmed before the lock is taken, since this works only on the caller's moved-in
    // copy.
    for (auto& piece : pieces)
        if (piece.size() > kMaxLogPiece) piece.resize(kMaxLogPiece);
    std::lock_guard lock(mutex_);
    logPieces_ = std::move(pieces);
    logNext_ = 0;
}

void CSimulatedDevice::RefuseNextWriteBlocks(unsigned count) {
    std::lock_guard lock(mutex_);
    // Replaces any refusals still pending; it does not add to them.
    refuseBlocks_ = count;
}

void CSimulatedDevice::SetCommandStatus(std::uint8_t code, std::uint8_t status) {
    std::lock_guard lock(mutex_);
    // Status 0 removes the override, so 0 itself can never be forced.
    if (status == 0)
        commandStatus_.erase(code);
    else
        commandStatus_[code] = status;
}

}  // namespace torvik
