#include "device/linux/SysfsPorts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace torvik {
namespace {

namespace fs = std::filesystem;

// First line of a sysfs attribute, without its line end; empty if unreadable.
std::string Attribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Splits "ttyUSB10" into "ttyUSB" and 10; a name without a trailing number
// has none (-1).
std::pair<std::string, long long> NameAndNumber(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    if (digits == name.size() || name.size() - digits > 18) return {name, -1};
    return {name.substr(0, digits), std::stoll(name.substr(digits))};
}

}  // namespace

bool TtyNameBefore(const std::string& a, const std::string& b) {
    const auto left = NameAndNumber(a);
    const auto right = NameAndNumber(b);
    if (left != right) return left < right;
    return a < b;  // "ttyUSB01" and "ttyUSB1"
}

std::vector<UsbSerialPort> FindUsbSerialPorts(const std::string& sysfsRoot, const std::string& devRoot) {
    std::vector<UsbSerialPort> ports;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code linkError;
        // Virtual terminals have no device link.
        const fs::path port = fs::canonical(it->path() / "device", linkError);
        if (linkError) continue;
        const fs::path usbDevice = port.parent_path().parent_path();
        const std::string vendor = Attribute(usbDevice / "idVendor");
        if (vendor.empty()) continue;  // not on a USB device (built-in UART and the like)
        ports.push_back(UsbSerialPort{name, (fs::path(devRoot) / name).string(), (port / "latency_timer").string(),
                                      vendor, Attribute(usbDevice / "product"), usbDevice.string(),
                                      Attribute(usbDevice / "serial")});
    }
    std::sort(ports.begin(), ports.end(),
              [](const UsbSerialPort& a, const UsbSerialPort& b) { return TtyNameBefore(a.ttyName, b.ttyName); });
    return ports;
}

}  // namespace torvik
