#pragma once
#include <string>

#include "device/ForwardingDriver.h"
#include "device/PolledWait.h"
#include "platform/Clock.h"
#include "platform/TimerResolution.h"
#include "simulator/TimerTickClock.h"

namespace torvik::bench {

// How the Windows backend waits, over another driver: the receive wait polls
// the queue with 1 ms sleeps that end on Windows' timer ticks (15.625 ms
// apart), and with `holdFine` the fine resolution is held while a handle is
// open, as the backend does. One device, no location, as the backend.
class CD2xxWaitModel final : public CForwardingDriver {
public:
    CD2xxWaitModel(IDeviceDriver& inner, bool holdFine)
        : CForwardingDriver(inner), inner_(inner), ticks_(SystemClock()), whileOpen_(ticks_), holdFine_(holdFine) {}

    std::string DeviceLocation(DriverHandle) override { return {}; }
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override {
        const DriverResult status = CForwardingDriver::OpenByDescription(description, handle);
        if (status == DriverOk && holdFine_) whileOpen_.Opened();
        return status;
    }
    DriverResult OpenByDescriptionAt(std::string_view description, std::string_view, DriverHandle& handle) override {
        return OpenByDescription(description, handle);
    }
    DriverResult Close(DriverHandle handle) override {
        const DriverResult status = CForwardingDriver::Close(handle);
        if (status == DriverOk && holdFine_) whileOpen_.Closed();
        return status;
    }
    DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override {
        return WaitByPolling(inner_, handle, ticks_, limitMs, received);
    }

private:
    IDeviceDriver& inner_;
    CTimerTickClock ticks_;
    CFineResolutionWhileOpen whileOpen_;
    const bool holdFine_;
};

}  // namespace torvik::bench
