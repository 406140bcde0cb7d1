/*
 * Provides Linux test doubles for the device link: a pseudo-terminal pair, a thread that carries
 * bytes between a pty master and a device driver, and a fake sysfs tree for a USB serial tty. CPty
 * owns the master descriptor, and Received drains whatever the far end wrote. CMasterPump opens
 * the driver when it is built, and its thread sends master input to the driver's Write and copies
 * queued replies back to the master. The destructor stops and joins that thread before closing the
 * driver handle. AddUsbTty writes the attribute files and relative links, and UsbTtyLatencyTimer
 * rebuilds the path of the same latency_timer file.
 */
#include "tests/device/linux/PtyInterface.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Missing parent directories are created first, so an attribute can be written at any depth; the
// temporary ofstream replaces any earlier contents.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

fs::path UsbDevice(const std::string& sysRoot, const std::string& usb) {
    // Both AddUsbTty and UsbTtyLatencyTimer build paths from here, so they always agree on where a
    // USB device sits.
    return fs::path(sysRoot) / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
}

}  // namespace

CPty::CPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // slave_ is set only if all three calls succeed, so an empty slave() means no usable pair; the
    // string keeps its own copy of the name ptsname returns.
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
}

CPty::~CPty() {
    if (master_ >= 0) ::close(master_);
}

void CPty::Hangup() {
    if (master_ >= 0) ::close(master_);
    // Resetting to -1 stops the destructor from closing the descriptor a second time.
    master_ = -1;
}

std::string CPty::Received(int ms) const {
    std::string bytes;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // A read of zero or an error, as after a hangup, ends the collection.
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // After the first data arrives, each further wait is only 20 ms, so Received(200) returns
        // about 20 ms after the far end goes quiet instead of waiting another 200.
        ms = 20;
    }
    return bytes;
}

CMasterPump::CMasterPump(int master, IDeviceDriver& device) : master_(master), device_(device) {
    // The handle is opened before the thread starts, so Run has it from its first pass.
    device_.OpenByDescription("Torvik", handle_);
    thread_ = std::thread([this] { Run(); });
}

CMasterPump::~CMasterPump() {
    stop_ = true;
    // The join must come before Close, so the thread is done with handle_; Run waits at most 1 ms
    // per pass, so it sees stop_ quickly.
    thread_.join();
    device_.Close(handle_);
}

void CMasterPump::Run() {
    std::array<std::uint8_t, 4096> buffer;
    while (!stop_) {
        // A short wait: a paced interface's answer falls due while the tty is quiet.
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) {  // no slave open right now (the link reopens)
                ::usleep(2000);
                continue;
            }
            std::uint32_t count = 0;
            device_.Write(handle_, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), count);
        }
        std::uint32_t queued = 0;
        // The queue is checked on every pass, even without new input, so answers a paced interface
        // releases later still reach the tty.
        device_.GetQueueStatus(handle_, queued);
        if (queued == 0) continue;
        std::vector<std::uint8_t> reply(queued);
        std::uint32_t count = 0;
        device_.Read(handle_, reply, count);
        // A write to the master may take only part of the reply, so the loop continues from `done`
        // until all `count` bytes are written or a write fails.
        for (std::size_t done = 0; done < count;) {
            const ssize_t w = ::write(master_, reply.data() + done, count - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
    }
}

void AddUsbTty(const std::string& sysRoot, const std::string& tty, const std::string& usb, const std::string& vendor,
               const std::string& product, const std::string& serial) {
    const fs::path usbDevice = UsbDevice(sysRoot, usb);
    WriteText(usbDevice / "idVendor", vendor + "\n");
    WriteText(usbDevice / "product", product + "\n");
    if (!serial.empty()) WriteText(usbDevice / "serial", serial + "\n");
    // For usb "1-2" and tty "ttyUSB0", the port is <usb1>/1-2/1-2:1.0/ttyUSB0.
    const fs::path port = usbDevice / (usb + ":1.0") / tty;
    WriteText(port / "latency_timer", "16\n");
    const fs::path classDir = port / "tty" / tty;
    fs::create_directories(classDir);
    // Resolved from classDir (port/tty/<tty>), three levels up reaches the interface directory, so
    // the "device" link leads back to the port.
    fs::create_directory_symlink("../../../" + tty, classDir / "device");
    fs::create_directories(fs::path(sysRoot) / "class/tty");
    // The link is made relative to class/tty, so the tree can be moved as a whole.
    fs::create_directory_symlink(fs::relative(classDir, fs::path(sysRoot) / "class/tty"),
                                 fs::path(sysRoot) / "class/tty" / tty);
}

std::string UsbTtyLatencyTimer(const std::string& sysRoot, const std::string& tty, const std::string& usb) {
    return (UsbDevice(sysRoot, usb) / (usb + ":1.0") / tty / "latency_timer").string();
}

}  // namespace torvik::test
