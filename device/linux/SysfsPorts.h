#pragma once
#include <string>
#include <vector>

namespace torvik {

// One USB-serial tty as the kernel lays it out in sysfs:
// /sys/class/tty/<tty>/device is the usb-serial port, its parent the USB
// interface, and that one's parent the USB device with idVendor and product.
struct UsbSerialPort {
    std::string ttyName;           // "ttyUSB0"
    std::string devicePath;        // <dev root>/ttyUSB0
    std::string latencyTimerPath;  // the port's latency_timer attribute
    std::string vendorId;          // "0403" for FTDI
    std::string product;           // the USB product string
    std::string location;          // the USB device's place on the bus (its sysfs path)
    std::string serial;            // the USB serial number string (empty: the chip has none)
};

inline constexpr const char* kFtdiVendorId = "0403";

// Every tty under <sysfsRoot>/class/tty that sits on a USB device, in the
// order of their names with numbers compared as numbers (ttyUSB2 before
// ttyUSB10), so the same devices always give the same first choice.
// Unreadable entries are skipped.
// True when tty name `a` sorts before `b`: the letters as text, a trailing
// number as a number.
bool TtyNameBefore(const std::string& a, const std::string& b);

std::vector<UsbSerialPort> FindUsbSerialPorts(const std::string& sysfsRoot, const std::string& devRoot);

}  // namespace torvik
