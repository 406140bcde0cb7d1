#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/ForwardingDriver.h"
#include "platform/Clock.h"
#include "simulator/DriverRecorder.h"
#include "simulator/FaultInjector.h"
#include "simulator/SimulatedDevice.h"
#include "simulator/SimulatedLine.h"
#include "wire/device/CommandPayloads.h"

namespace torvik {

// An in-process stand-in for the interface and its USB-serial driver, for
// tests and the demo: the device (CSimulatedDevice) behind its chip and driver
// (CSimulatedLine), wrapped by a CFaultInjector and, outermost, a CDriverRecorder,
// as the host sees them. It is itself only an IDeviceDriver to the link.
//
// The members below are the set-ups, faults and looks at the record that
// the workflow, front-end and demo tests share; anything rarer is asked of
// the part that owns it (Device(), Line(), Faults(), Record()).
//
// Strict by default: the device holds the host to the contract (see
// CSimulatedDevice). Every member and every part is thread-safe: a worker
// drives the driver side while a test thread sets faults and inspects the
// record.
class CSimulatedInterface final : public CForwardingDriver {
public:
    using Pacing = CSimulatedLine::Pacing;

    explicit CSimulatedInterface(IClock& clock, Pacing pacing = Pacing::kInstant);
    ~CSimulatedInterface() override;
    CSimulatedInterface(const CSimulatedInterface&) = delete;
    CSimulatedInterface& operator=(const CSimulatedInterface&) = delete;

    // ---- The parts
    CSimulatedDevice& Device() { return device_; }
    const CSimulatedDevice& Device() const { return device_; }
    CSimulatedLine& Line() { return line_; }
    const CSimulatedLine& Line() const { return line_; }
    CFaultInjector& Faults() { return faults_; }
    CDriverRecorder& Record() { return recorder_; }
    const CDriverRecorder& Record() const { return recorder_; }

    // ---- Device
    void SetSerial(std::string text) { device_.SetInfoText(kInfoSerialNumber, std::move(text)); }
    void SetFirmwareVersion(std::string text) { device_.SetInfoText(kInfoFirmwareVersion, std::move(text)); }
    void SetHardwareVersion(std::optional<std::string> text) {
        device_.SetInfoText(kInfoHardwareVersion, std::move(text));
    }
    void SetInfoText(std::uint8_t selector, std::optional<std::string> text) {
        device_.SetInfoText(selector, std::move(text));
    }
    std::string FirmwareVersion() const { return device_.InfoText(kInfoFirmwareVersion); }  // as reported now
    bool BiosMode() const { return device_.BiosMode(); }
    std::vector<std::uint8_t> ProgrammedBytes(std::uint32_t area) const { return device_.ProgrammedBytes(area); }
    std::vector<SimulatedProgramRun> ProgramRuns() const { return device_.ProgramRuns(); }
    std::vector<SimulatedInfoRecord> InfoRecords() const { return device_.InfoRecords(); }
    void SetLog(std::vector<std::uint8_t> bytes, std::size_t pieceSize) { device_.SetLog(std::move(bytes), pieceSize); }
    void RefuseNextWriteBlocks(unsigned count) { device_.RefuseNextWriteBlocks(count); }
    void SetCommandStatus(std::uint8_t code, std::uint8_t status) { device_.SetCommandStatus(code, status); }

    // ---- Chip and driver
    void SetChipSerial(std::string serial, std::string port) {
        line_.SetChipSerial(std::move(serial), std::move(port));
    }
    bool IsOpen() const { return line_.IsOpen() && !faults_.HandleDead(); }  // a live handle is open now

    // ---- What the host did
    std::vector<SimulatedReceived> History() const { return recorder_.History(); }
    std::vector<std::uint8_t> WrittenBytes() const { return recorder_.WrittenBytes(); }
    void ClearRecord() { recorder_.Clear(); }
    std::size_t OpenCount() const { return recorder_.OpenCount(); }
    std::size_t OpenAttempts() const { return recorder_.OpenAttempts(); }
    std::size_t StaleHandleCalls() const { return recorder_.StaleHandleCalls(); }

    // ---- Faults
    void Plug() { faults_.Plug(); }
    void Unplug() { faults_.Unplug(); }
    void SetSilent(bool silent) { faults_.SetSilent(silent); }
    void SetReplyDelay(std::uint32_t delayMs) { faults_.SetReplyDelay(delayMs); }
    void InjectReceived(std::vector<std::uint8_t> bytes, std::uint32_t delayMs = 0) {
        faults_.InjectReceived(std::move(bytes), delayMs);
    }

private:
    CSimulatedDevice device_;
    CSimulatedLine line_;
    CFaultInjector faults_;
    CDriverRecorder recorder_;
};

}  // namespace torvik
