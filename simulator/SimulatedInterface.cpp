#include "simulator/SimulatedInterface.h"

namespace torvik {

SimulatedInterface::SimulatedInterface(IClock& clock, Pacing pacing)
    : line_(device_, clock, pacing), faults_(line_, clock), recorder_(faults_) {}

SimulatedInterface::~SimulatedInterface() = default;

DriverStatus SimulatedInterface::CountDevices(std::uint32_t& count) { return recorder_.CountDevices(count); }

DriverStatus SimulatedInterface::OpenByDescription(std::string_view description, DriverHandle& handle) {
    return recorder_.OpenByDescription(description, handle);
}

DriverStatus SimulatedInterface::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    return recorder_.ListDevices(description, devices);
}

DriverStatus SimulatedInterface::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    return recorder_.OpenBySerial(serial, handle);
}

std::string SimulatedInterface::DeviceLocation(DriverHandle handle) { return recorder_.DeviceLocation(handle); }

DriverStatus SimulatedInterface::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                     DriverHandle& handle) {
    return recorder_.OpenByDescriptionAt(description, location, handle);
}

DriverStatus SimulatedInterface::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength,
                                                        std::uint8_t stopBits, std::uint8_t parity) {
    return recorder_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
}

DriverStatus SimulatedInterface::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    return recorder_.SetBaudRate(handle, baud);
}

DriverStatus SimulatedInterface::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    return recorder_.SetLatencyTimer(handle, milliseconds);
}

DriverStatus SimulatedInterface::Purge(DriverHandle handle, std::uint32_t mask) {
    return recorder_.Purge(handle, mask);
}

DriverStatus SimulatedInterface::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    return recorder_.GetQueueStatus(handle, received);
}

DriverStatus SimulatedInterface::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    return recorder_.Read(handle, area, read);
}

DriverStatus SimulatedInterface::Write(DriverHandle handle, std::span<const std::uint8_t> bytes,
                                       std::uint32_t& written) {
    return recorder_.Write(handle, bytes, written);
}

DriverStatus SimulatedInterface::Close(DriverHandle handle) { return recorder_.Close(handle); }

DriverStatus SimulatedInterface::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    return recorder_.WaitForReceived(handle, limitMs, received);
}

}  // namespace torvik
