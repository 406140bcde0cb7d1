#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "device/DeviceDriver.h"

namespace torvik::test {

// A pty pair; the master end belongs to the test.
class CPty {
public:
    CPty();
    ~CPty();
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    // The far end goes away, as when the interface is unplugged: the tty hangs up.
    void Hangup();
    // What arrived at the far end within `ms` milliseconds.
    std::string Received(int ms = 200) const;

private:
    int master_ = -1;
    std::string slave_;
};

// Carries bytes between the pty master and an interface behind a driver
// (the simulated one, instant or paced): what the tool writes to the tty
// reaches the interface, and its answers come back as they are due.
class CMasterPump {
public:
    CMasterPump(int master, IDeviceDriver& device);
    ~CMasterPump();
    CMasterPump(const CMasterPump&) = delete;
    CMasterPump& operator=(const CMasterPump&) = delete;

private:
    void Run();

    int master_;
    IDeviceDriver& device_;
    DriverHandle handle_ = kNoDriverHandle;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A USB tty laid out under `sysRoot` as the kernel does:
// class/tty/<tty> -> devices/.../<usb dev>/<intf>/<tty>/tty/<tty>, whose
// "device" link leads back to the usb-serial port. Every link is relative,
// so the tree may be mounted elsewhere. `serial` empty: the chip has none.
void AddUsbTty(const std::string& sysRoot, const std::string& tty, const std::string& usb, const std::string& vendor,
               const std::string& product, const std::string& serial = {});

// The port's latency_timer attribute in such a tree.
std::string UsbTtyLatencyTimer(const std::string& sysRoot, const std::string& tty, const std::string& usb);

}  // namespace torvik::test
