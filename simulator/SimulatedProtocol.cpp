// Interface side of the simulated interface: splits what the host wrote into
// frames and answers them.
#include <algorithm>

#include "simulator/SimulatedInterface.h"
#include "wire/ByteOrder.h"
#include "wire/CommandPayloads.h"
#include "wire/DeviceFrame.h"

namespace torvik {
namespace {

// These go in the answer's second byte. Refused is for a missing info text and for refused blocks,
// Malformed for payloads that are too short, NoRun for program steps without an active run, and
// Unknown for unrecognized commands.
constexpr std::uint8_t kStatusRefused = 0x01;
constexpr std::uint8_t kStatusMalformed = 0x02;
constexpr std::uint8_t kStatusNoRun = 0x03;
constexpr std::uint8_t kStatusUnknown = 0x7F;

}  // namespace

// Handles every complete frame the splitter holds, in order. A partial frame stays in hostFrames_
// for the next call. Each answer is paced from the arrival of the host's bytes.
void SimulatedInterface::ConsumeHostBytesLocked(SteadyTime arrival) {
    while (std::optional<HostFrame> frame = hostFrames_.Next()) {
        if (frame->control)
            OnControlLocked(frame->code, arrival);
        else
            OnFrameLocked(std::move(frame->payload), arrival);
    }
}

void SimulatedInterface::OnControlLocked(std::uint8_t code, SteadyTime arrival) {
    // Each control code is recorded, even when silent_ is set or no echo follows.
    history_.push_back(SimulatedReceived{true, code, {}});
    if (silent_) return;
    switch (code) {
    case kControlBios:
        // Entering this mode also restarts ReadLog at the first log piece.
        biosMode_ = true;
        logNext_ = 0;
        break;
    case kControl00:
        biosMode_ = false;
        break;
    case kControl2B:
        break;
    default:
        return;  // 03 and anything else: no answer
    }
    const auto echo = ControlFrame(code);
    SendToHostLocked(std::vector<std::uint8_t>(echo.begin(), echo.end()), arrival);
}

void SimulatedInterface::OnFrameLocked(std::vector<std::uint8_t> payload, SteadyTime arrival) {
    const std::uint8_t code = payload.empty() ? 0 : payload[0];
    // Every frame is recorded; an empty payload is logged with code 0 but never answered.
    history_.push_back(SimulatedReceived{false, code, payload});
    if (silent_ || payload.empty()) return;
    if (payload.size() == 1 && code == kWakeByte) return;
    SendToHostLocked(EncodeFrame(AnswerLocked(payload)), arrival);
}

// The payload is never empty here, because OnFrameLocked returns early on empty ones. A status
// forced through commandStatus_ replaces the command's normal handling, side effects included.
std::vector<std::uint8_t> SimulatedInterface::AnswerLocked(const std::vector<std::uint8_t>& payload) {
    const std::uint8_t code = payload[0];
    if (const auto forced = commandStatus_.find(code); forced != commandStatus_.end()) {
        // A QueryInfo refusal carries a byte after the status so the host sees the status itself.
        if (code == kCmdQueryInfo) return {code, forced->second, 0};
        return {code, forced->second};
    }
    switch (code) {
    case kCmdQueryInfo: {
        // Example: a QueryInfo carrying only its command byte gets Malformed.
        if (payload.size() < 2) return {code, kStatusMalformed, 0};
        const auto it = infoTexts_.find(payload[1]);
        if (it == infoTexts_.end() || !it->second) return {code, kStatusRefused, 0};
        std::vector<std::uint8_t> reply{code, 0};
        const std::string& text = *it->second;
        // The text is cut so that code, status and text together fit in kMaxFramePayload.
        const std::size_t kept = std::min(text.size(), kMaxFramePayload - 2);
        reply.insert(reply.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
        return reply;
    }
    case kCmdWriteInfo: {
        if (payload.size() < 3) return {code, kStatusMalformed};
        SimulatedInfoRecord record{payload[1], payload[2], {payload.begin() + 3, payload.end()}};
        // The data up to its first zero byte becomes info text 133, which a later QueryInfo for
        // 133 returns.
        if (record.selector == 133 && record.tag == 3) {
            const auto end = std::find(record.data.begin(), record.data.end(), std::uint8_t{0});
            infoTexts_[133] = std::string(record.data.begin(), end);
        }
        if (record.selector == 129 && record.tag == 2) parameterBlock_ = record.data;
        // Every well-formed record is kept, whether or not it matched one of the two cases above.
        infoRecords_.push_back(std::move(record));
        return {code, 0};
    }
    case kCmdBeginProgram: {
        // Needs the command byte plus a 4-byte little-endian area. A new Begin replaces the active
        // run without completing the earlier one.
        if (payload.size() < 5) return {code, kStatusMalformed};
        SimulatedProgramRun run;
        run.area = ReadLittleEndian32(payload, 1);
        runs_.push_back(std::move(run));
        activeRun_ = runs_.size() - 1;
        return {code, 0};
    }
    case kCmdPrepareProgram:
        if (!activeRun_) return {code, kStatusNoRun};
        runs_[*activeRun_].prepared = true;
        return {code, 0};
    case kCmdWriteBlock: {
        // Refusals are used up before the run check, so they count even without an active run.
        if (refuseBlocks_ > 0) {
            --refuseBlocks_;
            return {code, kStatusRefused};
        }
        if (!activeRun_) return {code, kStatusNoRun};
        SimulatedProgramRun& run = runs_[*activeRun_];
        run.bytes.insert(run.bytes.end(), payload.begin() + 1, payload.end());
        ++run.blocks;
        return {code, 0};
    }
    case kCmdEndProgram: {
        if (!activeRun_) return {code, kStatusNoRun};
        SimulatedProgramRun& run = runs_[*activeRun_];
        run.completed = true;
        // The area's contents are replaced by this run's bytes. Clearing the active run makes
        // later blocks get NoRun.
        programmed_[run.area] = run.bytes;
        activeRun_.reset();
        return {code, 0};
    }
    case kCmdShowProgress:
        progress_.push_back(payload.size() > 1 ? payload[1] : 0);
        return {code, 0};
    case kCmdReadLog: {
        std::vector<std::uint8_t> reply{code, 0};
        // Each read returns the next piece; once all are read, the answer is a bare success
        // status.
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

}  // namespace torvik
