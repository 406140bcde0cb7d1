/*
 * Builds one connection from four layers and passes each call to the layer that owns it, keeping
 * no state of its own. The constructor wires the port first, then the frame layer on the port,
 * then the command set on port and frames, then the reset sequences on port, frames and clock. All
 * layers share the one port, so opening or closing through the link changes what every other layer
 * sees. Results, traces and failures therefore come straight from the layer called.
 */
#include "device/DeviceLink.h"

namespace torvik {

// Members are built in header declaration order, not in this list's order; moving a member in the
// header would hand a layer a reference to one not yet built.
CDeviceLink::CDeviceLink(IDeviceDriver& driver, IClock& clock, std::uint8_t latencyTimerMs)
    : port_(driver, clock, latencyTimerMs),
      frames_(port_, clock),
      commands_(port_, frames_),
      sequences_(port_, frames_, clock) {}

// Layers are destroyed in reverse order and none calls the driver, so a handle still open stays
// open.
CDeviceLink::~CDeviceLink() = default;

void CDeviceLink::DisableTracing() { port_.DisableTracing(); }
bool CDeviceLink::IsOpen() const { return port_.IsOpen(); }

DeviceStatus CDeviceLink::TryOpen() { return port_.TryOpen(); }
DeviceStatus CDeviceLink::Open() { return port_.Open(); }
DeviceStatus CDeviceLink::Close() { return port_.Close(); }

DeviceStatus CDeviceLink::SendWake() { return sequences_.SendWake(); }
DeviceStatus CDeviceLink::ResetLink() { return sequences_.ResetLink(); }
DeviceStatus CDeviceLink::EnterBiosMode() { return sequences_.EnterBiosMode(); }
DeviceStatus CDeviceLink::ResetWithCode2B() { return sequences_.ResetWithCode2B(); }
DeviceStatus CDeviceLink::ResetWithCode00() { return sequences_.ResetWithCode00(); }
DeviceStatus CDeviceLink::SendCode00() { return sequences_.SendCode00(); }
DeviceStatus CDeviceLink::SendCode03() { return sequences_.SendCode03(); }

void CDeviceLink::SendFrame(std::span<const std::uint8_t> payload) { frames_.SendFrame(payload); }
DeviceStatus CDeviceLink::ReadAvailable(std::span<std::uint8_t> area, std::size_t& count, std::uint32_t limitMs) {
    return frames_.ReadAvailable(area, count, limitMs);
}
DeviceStatus CDeviceLink::ReceiveFrame(std::span<std::uint8_t> area, std::size_t& count) {
    return frames_.ReceiveFrame(area, count);
}

DeviceStatus CDeviceLink::QueryInfo(std::uint8_t selector, std::span<char> text, std::uint8_t* refusal) {
    return commands_.QueryInfo(selector, text, refusal);
}
DeviceStatus CDeviceLink::WriteInfo(std::uint8_t selector, std::uint8_t tag, std::span<const std::uint8_t> data) {
    return commands_.WriteInfo(selector, tag, data);
}
DeviceStatus CDeviceLink::BeginProgram(std::uint32_t area) { return commands_.BeginProgram(area); }
DeviceStatus CDeviceLink::PrepareProgram() { return commands_.PrepareProgram(); }
DeviceStatus CDeviceLink::WriteBlock(std::span<const std::uint8_t> data) { return commands_.WriteBlock(data); }
DeviceStatus CDeviceLink::EndProgram() { return commands_.EndProgram(); }
DeviceStatus CDeviceLink::ShowProgress(std::uint8_t percent) { return commands_.ShowProgress(percent); }
DeviceStatus CDeviceLink::ReadLog(const std::string& stamp, const std::string& directory) {
    return commands_.ReadLog(stamp, directory);
}
int CDeviceLink::LogWriteError() const { return commands_.LogWriteError(); }
// Reads during ReadAvailable and ReceiveFrame go through the port, so their driver failures show
// up here too.
const DriverResult& CDeviceLink::LastDriverFailure() const { return port_.LastDriverFailure(); }

}  // namespace torvik
