#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/device/FrameSplitter.h"

namespace torvik {

// One WriteInfo the interface accepted.
struct SimulatedInfoRecord {
    std::uint8_t selector = 0;
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> data;
};

// One programming run: BeginProgram(area) .. EndProgram.
struct SimulatedProgramRun {
    std::uint32_t area = 0;
    bool prepared = false;            // PrepareProgram came after BeginProgram
    bool completed = false;           // EndProgram closed the run
    std::size_t blocks = 0;           // accepted WriteBlock commands
    std::vector<std::uint8_t> bytes;  // every accepted block byte, in order
};

// The interface itself, behind its serial line: reads the host's frames and
// answers them. No time and no driver: the line around it decides when bytes
// arrive.
//
// Protocol: answers the eight commands (A0 A1 A4 A5 A6 AB DD E1) with one frame
// each, echoing the code and a status byte; wake frames (F1) get no reply;
// control frames 1A, 2B and 00 are answered with the 3 bytes 03 00 code;
// control 03 gets no reply. 1A enters BIOS mode, 00 leaves it, 2B keeps it.
// Status bytes: 01 refused (unknown selector, no text, refused block),
// 02 request too short, 03 no programming run begun, 04 not in BIOS mode,
// 7F unknown command.
//
// Strict (the default) holds the host to the contract: a frame whose check
// byte is wrong is not answered; control 1A is not answered and changes
// nothing unless a wake burst (5 wake frames) came right before it; the
// programming run (A5 AB A4 A6) and ReadLog are refused with 04 outside BIOS
// mode. Lenient answers all of them.
//
// Thread-safe: the line feeds it while a test thread sets it up and inspects it.
class CSimulatedDevice {
public:
    CSimulatedDevice();

    // Bytes the host wrote, in any pieces; the bytes the interface sends back,
    // one entry per answer.
    std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t> bytes);
    // A new handle on the line: bytes of an unfinished frame are dropped.
    void DropPartialFrame();

    void SetStrict(bool strict);

    // ---- Identity (the serial number, firmware and hardware version; any selector via SetInfoText)
    void SetInfoText(std::uint8_t selector, std::optional<std::string> text);  // nullopt: status 1
    std::string InfoText(std::uint8_t selector) const;

    // ---- BIOS mode
    void SetBiosMode(bool on);
    bool BiosMode() const;

    // ---- Programming runs
    std::vector<std::uint8_t> ProgrammedBytes(std::uint32_t area) const;  // last completed run of the area
    std::vector<SimulatedProgramRun> ProgramRuns() const;                 // every run begun, oldest first

    // ---- WriteInfo: the firmware version's tag sets it to the data (up to a zero byte); the parameter block's keeps
    // it
    std::vector<SimulatedInfoRecord> InfoRecords() const;
    std::optional<std::vector<std::uint8_t>> ParameterBlock() const;  // data of the last one written

    // ---- ShowProgress, every percent received
    std::vector<std::uint8_t> ProgressHistory() const;

    // ---- Log: ReadLog answers DD 00 + next piece, then DD 00 once the pieces run out.
    // Control 1A starts the log again from its first piece.
    void SetLog(std::vector<std::uint8_t> bytes, std::size_t pieceSize);  // cut into pieces of pieceSize
    // Exact pieces, a 1-byte one allowed; cut at kMaxLogPiece.
    void SetLogPieces(std::vector<std::vector<std::uint8_t>> pieces);
    static constexpr std::size_t kMaxLogPiece = 4993;  // DD 00 + piece fills one frame

    // ---- Scripted refusals
    void RefuseNextWriteBlocks(unsigned count);  // answered A4 01, bytes not kept
    // Every reply to `code` carries `status` (0 clears).
    void SetCommandStatus(std::uint8_t code, std::uint8_t status);

private:
    std::optional<std::vector<std::uint8_t>> OnControlLocked(std::uint8_t code);
    std::optional<std::vector<std::uint8_t>> OnFrameLocked(const HostFrame& frame);
    std::vector<std::uint8_t> AnswerLocked(const std::vector<std::uint8_t>& payload);

    mutable std::mutex mutex_;
    CFrameSplitter host_;
    bool strict_ = true;
    unsigned wakesInARow_ = 0;  // wake frames since anything else
    std::map<std::uint8_t, std::optional<std::string>> infoTexts_;
    bool biosMode_ = false;
    std::vector<SimulatedProgramRun> runs_;
    std::optional<std::size_t> activeRun_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> programmed_;
    std::vector<SimulatedInfoRecord> infoRecords_;
    std::optional<std::vector<std::uint8_t>> parameterBlock_;
    std::vector<std::uint8_t> progress_;
    std::vector<std::vector<std::uint8_t>> logPieces_;
    std::size_t logNext_ = 0;
    unsigned refuseBlocks_ = 0;
    std::map<std::uint8_t, std::uint8_t> commandStatus_;
};

}  // namespace torvik
