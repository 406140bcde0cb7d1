#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceDriver.h"
#include "platform/Clock.h"
#include "wire/FrameSplitter.h"

namespace torvik {

// One thing the interface received from the host, in arrival order.
using SimulatedReceived = HostFrame;

// One WriteInfo the interface accepted.
struct SimulatedInfoRecord {
    std::uint8_t selector = 0;
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> data;
};

// One programming run: BeginProgram(area) .. EndProgram.
struct SimulatedProgramRun {
    std::uint32_t area = 0;
    bool prepared = false;             // PrepareProgram came after BeginProgram
    bool completed = false;            // EndProgram closed the run
    std::size_t blocks = 0;            // accepted WriteBlock commands
    std::vector<std::uint8_t> bytes;   // every accepted block byte, in order
};

// An in-process stand-in for the interface and its USB-serial driver.
//
// Protocol: answers the eight commands (A0 A1 A4 A5 A6 AB DD E1) with one frame
// each, echoing the code and a status byte; wake frames (F1) get no reply;
// control frames 1A, 2B and 00 are answered with the 3 bytes 03 00 code;
// control 03 gets no reply. 1A enters BIOS mode, 00 leaves it, 2B keeps it.
// Status bytes: 01 refused (unknown selector, no text, refused block),
// 02 request too short, 03 no programming run begun, 7F unknown command.
//
// Time: replies are queued the moment the host's frame is written. Without
// pacing, WaitForReceived with nothing due sleeps the injected clock up to the
// limit (a VirtualClock just advances) and returns. With pacing, bytes take
// 10 bits each at 115200 baud in both directions on the real clock.
//
// Every member is thread-safe: a worker drives the driver side while a test
// thread sets faults and inspects the record.
class SimulatedInterface final : public IDeviceDriver {
public:
    enum class Pacing { kInstant, kWire115200 };

    explicit SimulatedInterface(IClock& clock, Pacing pacing = Pacing::kInstant);
    ~SimulatedInterface() override;
    SimulatedInterface(const SimulatedInterface&) = delete;
    SimulatedInterface& operator=(const SimulatedInterface&) = delete;

    // ---- IDeviceDriver
    DriverStatus CountDevices(std::uint32_t& count) override;
    DriverStatus OpenByDescription(std::string_view description, DriverHandle& handle) override;
    DriverStatus SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override;
    DriverStatus SetBaudRate(DriverHandle handle, std::uint32_t baud) override;
    DriverStatus SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) override;
    DriverStatus Purge(DriverHandle handle, std::uint32_t mask) override;
    DriverStatus GetQueueStatus(DriverHandle handle, std::uint32_t& received) override;
    DriverStatus Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override;
    DriverStatus Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override;
    DriverStatus Close(DriverHandle handle) override;
    DriverStatus WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override;

    // ---- Identity (QueryInfo selectors 1, 133, 2; any selector via SetInfoText)
    void SetSerial(std::string text);                              // selector 1
    void SetFirmwareVersion(std::string text);                     // selector 133
    void SetHardwareVersion(std::optional<std::string> text);      // selector 2; nullopt: answered with status 1
    void SetInfoText(std::uint8_t selector, std::optional<std::string> text);  // nullopt: status 1
    std::string FirmwareVersion() const;                           // as reported now (WriteInfo 133/3 changes it)
    void SetDescription(std::string description);                  // USB description; default "Torvik"

    // ---- BIOS mode
    void SetBiosMode(bool on);
    bool BiosMode() const;

    // ---- Programming runs
    std::vector<std::uint8_t> ProgrammedBytes(std::uint32_t area) const;  // last completed run of the area
    std::vector<SimulatedProgramRun> ProgramRuns() const;                 // every run begun, oldest first

    // ---- WriteInfo: 133/3 sets the firmware version to the data (up to a zero byte); 129/2 keeps the block
    std::vector<SimulatedInfoRecord> InfoRecords() const;
    std::optional<std::vector<std::uint8_t>> ParameterBlock() const;      // data of the last 129/2

    // ---- ShowProgress, every percent received
    std::vector<std::uint8_t> ProgressHistory() const;

    // ---- Log: ReadLog answers DD 00 + next piece, then DD 00 once the pieces run out.
    // Control 1A starts the log again from its first piece.
    void SetLog(std::vector<std::uint8_t> bytes, std::size_t pieceSize);  // cut into pieces of pieceSize
    void SetLogPieces(std::vector<std::vector<std::uint8_t>> pieces);     // exact pieces, a 1-byte one allowed; cut at 4993

    // ---- What the host did
    std::vector<SimulatedReceived> History() const;       // frames and control frames, arrival order
    std::vector<std::uint8_t> CommandCodes() const;       // History() codes, wake frames (F1) left out
    std::vector<std::uint8_t> WrittenBytes() const;       // every byte the host wrote, in order
    void ClearRecord();                                   // forgets history, written bytes and driver counters
    std::vector<std::uint8_t> LatencyTimerCalls() const;  // values passed to SetLatencyTimer
    std::size_t OpenCount() const;                        // successful opens
    std::size_t OpenAttempts() const;                     // OpenByDescription calls
    std::size_t PurgeCount() const;                       // Purge calls with the RX bit
    std::size_t StaleHandleCalls() const;                 // driver calls with a handle that is not open
    bool IsOpen() const;                                  // a handle is open now
    std::uint32_t BaudRate() const;                       // last SetBaudRate (0: never)

    // ---- Faults
    void Plug();                                          // attached (the default)
    void Unplug();                                        // absent: no device counted; an open handle dies (I/O errors)
    void SetSilent(bool silent);                          // takes every byte, answers nothing
    void RefuseNextWriteBlocks(unsigned count);           // next `count` WriteBlocks answered A4 01, bytes not kept
    void SetCommandStatus(std::uint8_t code, std::uint8_t status);  // every reply to `code` carries `status` (0 clears)
    void SetReplyPieces(std::vector<std::size_t> pieceSizes, std::uint32_t gapMs = 10);  // split replies; rest in the last piece; empty: whole
    void SendBackToBackNext(unsigned replies = 1);        // next replies are followed at once by a copy of themselves
    void SendStrayBytesNext(std::vector<std::uint8_t> bytes, unsigned replies = 1);  // bytes sent just before the next replies
    void SetReplyDelay(std::uint32_t delayMs);            // every reply arrives this long after its request
    void InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs = 0);  // raw bytes to the host after delayMs

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kMaxLogPiece = 4993;  // DD 00 + piece fills one frame

    // Bytes on their way to the host; readable once due.
    struct Pending {
        std::uint32_t dueTick = 0;   // instant mode: clock tick
        SteadyTime dueTime{};        // paced mode: real time
        std::vector<std::uint8_t> bytes;
    };

    // driver side (SimulatedInterface.cpp)
    DriverStatus CheckHandleLocked(DriverHandle handle);
    void SettleLocked();
    std::optional<std::uint32_t> MsUntilNextDueLocked();
    void QueueReplyLocked(std::vector<std::uint8_t> bytes, std::uint32_t extraDelayMs, SteadyTime wireStart);
    void SendToHostLocked(const std::vector<std::uint8_t>& reply, SteadyTime wireStart);

    // interface side (SimulatedProtocol.cpp)
    void ConsumeHostBytesLocked(SteadyTime arrival);
    void OnControlLocked(std::uint8_t code, SteadyTime arrival);
    void OnFrameLocked(std::vector<std::uint8_t> payload, SteadyTime arrival);
    std::vector<std::uint8_t> AnswerLocked(const std::vector<std::uint8_t>& payload);

    IClock& clock_;
    const Pacing pacing_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;

    // attachment and driver state
    bool present_ = true;
    std::string description_ = "Torvik";
    DriverHandle openHandle_ = kNoDriverHandle;
    DriverHandle nextHandle_ = 1;
    bool handleDead_ = false;
    std::uint32_t baud_ = 0;
    std::deque<std::uint8_t> rxQueue_;
    std::deque<Pending> pending_;
    SteadyTime txFree_{};
    SteadyTime rxFree_{};

    // interface state
    FrameSplitter hostFrames_;  // host bytes not yet forming a whole frame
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

    // record
    std::vector<SimulatedReceived> history_;
    std::vector<std::uint8_t> written_;
    std::vector<std::uint8_t> latencyCalls_;
    std::size_t openCount_ = 0;
    std::size_t openAttempts_ = 0;
    std::size_t purgeCount_ = 0;
    std::size_t staleHandleCalls_ = 0;

    // faults
    bool silent_ = false;
    unsigned refuseBlocks_ = 0;
    std::map<std::uint8_t, std::uint8_t> commandStatus_;
    std::vector<std::size_t> replyPieces_;
    std::uint32_t replyPieceGapMs_ = 10;
    unsigned backToBack_ = 0;
    std::vector<std::uint8_t> strayBytes_;
    unsigned strayReplies_ = 0;
    std::uint32_t replyDelayMs_ = 0;
};

}  // namespace torvik
