#include "device/linux/LinuxSerialDriver.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "device/linux/SysfsPorts.h"
#include "trace/Trace.h"

namespace torvik {
namespace {

using Steady = std::chrono::steady_clock;

int MillisecondsLeft(Steady::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

speed_t SpeedOf(std::uint32_t baud, bool& known) {
    known = true;
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            known = false;
            return B0;
    }
}

// `status`, and what the system says about the call that just failed.
DriverResult SystemFailure(DriverStatus status = DriverIoError) { return DriverResult{status, errno}; }

// Raw 8N1, no flow control, reads that never block inside the kernel. The
// link closes and reopens the port many times; without HUPCL a close leaves
// DTR and RTS as they are, so an interface that wires them to its reset or
// boot select sees no pulse.
DriverResult MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return SystemFailure();
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | HUPCL);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return SystemFailure();
    return {};
}

// DTR and RTS on, as the kernel raises them at the first open, set every time
// so the lines never depend on what another program left; setting them to
// what they are changes nothing on the wire. Ports without modem lines refuse.
void HoldModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
}

// Opens one tty for us alone, raw. On failure `fd` may hold the descriptor
// of a step that failed; the caller drops it.
DriverResult OpenExclusive(const std::string& path, FileDescriptor& fd) {
    fd = FileDescriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return SystemFailure();
    // Another program holding the port would interleave with our frames.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return SystemFailure();
    // flock keeps out only programs that lock too; TIOCEXCL refuses every
    // further open of the tty (except by an administrator).
    if (::ioctl(fd.get(), TIOCEXCL) != 0) return SystemFailure();
    const DriverResult raw = MakeRaw(fd.get());
    if (raw != DriverOk) return raw;
    HoldModemLines(fd.get());
    return {};
}

std::string Reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case EBUSY:
        case EWOULDBLOCK:
            return "busy";
        default: {
            // The program runs in the user's locale; the trace stays in English.
            const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            if (c == static_cast<locale_t>(0)) return "error " + std::to_string(error);
            std::string text = ::strerror_l(error, c);
            ::freelocale(c);
            return text;
        }
    }
}

// Longer than the link's 20 s open window, so one window traces a failure once.
constexpr std::uint32_t kRepeatTraceAfterMs = 30000;

}  // namespace

CLinuxSerialDriver::CLinuxSerialDriver(std::string sysfsRoot, std::string devRoot, IClock& clock)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), clock_(clock) {}

CLinuxSerialDriver::~CLinuxSerialDriver() = default;

CLinuxSerialDriver::Port* CLinuxSerialDriver::Find(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(handle);
    return it == ports_.end() ? nullptr : &it->second;
}

void CLinuxSerialDriver::TraceOpenFailure(const std::string& path, const std::string& why) {
    const std::string line = "HW open " + path + ": " + why;
    const std::uint32_t now = clock_.TickCount();
    if (line == lastOpenFailure_ && TicksSince(lastOpenFailureTick_, now) < kRepeatTraceAfterMs) return;
    lastOpenFailure_ = line;
    lastOpenFailureTick_ = now;
    WriteTrace(line);
}

DriverResult CLinuxSerialDriver::CountDevices(std::uint32_t& count) {
    count = 0;
    for (const UsbSerialPort& port : FindUsbSerialPorts(sysfsRoot_, devRoot_))
        if (port.vendorId == kFtdiVendorId) ++count;
    return DriverOk;
}

DriverResult CLinuxSerialDriver::OpenByDescription(std::string_view description, DriverHandle& handle) {
    return OpenByDescriptionAt(description, {}, handle);
}

std::string CLinuxSerialDriver::DeviceLocation(DriverHandle handle) {
    Port* port = Find(handle);
    return port ? port->location : std::string();
}

DriverResult CLinuxSerialDriver::OpenByDescriptionAt(std::string_view description, std::string_view location,
                                                     DriverHandle& handle) {
    return OpenFirst(
        [&](const UsbSerialPort& port) {
            return port.product == description && (location.empty() || port.location == location);
        },
        handle);
}

DriverResult CLinuxSerialDriver::ListDevices(std::string_view description, std::vector<DriverDeviceEntry>& devices) {
    devices.clear();
    for (const UsbSerialPort& port : FindUsbSerialPorts(sysfsRoot_, devRoot_)) {
        if (port.vendorId == kFtdiVendorId && port.product == description)
            devices.push_back(DriverDeviceEntry{port.devicePath, port.serial, port.product});
    }
    return DriverOk;
}

DriverResult CLinuxSerialDriver::OpenBySerial(std::string_view serial, DriverHandle& handle) {
    // A chip without a serial number cannot be told from another one.
    if (serial.empty()) return DriverDeviceNotFound;
    return OpenFirst([&](const UsbSerialPort& port) { return port.serial == serial; }, handle);
}

template <typename Wanted>
DriverResult CLinuxSerialDriver::OpenFirst(Wanted wanted, DriverHandle& handle) {
    // Not found, unless a wanted tty was there and could not be opened.
    DriverResult result = DriverDeviceNotFound;
    for (const UsbSerialPort& port : FindUsbSerialPorts(sysfsRoot_, devRoot_)) {
        if (port.vendorId != kFtdiVendorId || !wanted(port)) continue;
        FileDescriptor fd;
        const DriverResult opened = OpenExclusive(port.devicePath, fd);
        if (opened != DriverOk) {
            TraceOpenFailure(port.devicePath, Reason(opened.systemError));
            result = DriverResult{DriverDeviceNotOpened, opened.systemError};
            continue;
        }
        lastOpenFailure_.clear();
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
        ports_[handle] = Port{std::move(fd), port.latencyTimerPath, port.location};
        return DriverOk;
    }
    return result;
}

DriverResult CLinuxSerialDriver::SetDataCharacteristics(DriverHandle handle, std::uint8_t wordLength,
                                                        std::uint8_t stopBits, std::uint8_t parity) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    if (wordLength != kDriverBits8 || stopBits != kDriverStopBits1 || parity != kDriverParityNone)
        return DriverInvalidParameter;  // the link only ever asks for 8N1
    termios tio{};
    if (::tcgetattr(port->fd.get(), &tio) != 0) return SystemFailure();
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB)) | CS8;
    if (::tcsetattr(port->fd.get(), TCSANOW, &tio) != 0) return SystemFailure();
    return DriverOk;
}

DriverResult CLinuxSerialDriver::SetBaudRate(DriverHandle handle, std::uint32_t baud) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    bool known = false;
    const speed_t speed = SpeedOf(baud, known);
    if (!known) return DriverInvalidBaudRate;
    termios tio{};
    if (::tcgetattr(port->fd.get(), &tio) != 0) return SystemFailure();
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(port->fd.get(), TCSANOW, &tio) != 0) return SystemFailure();
    return DriverOk;
}

DriverResult CLinuxSerialDriver::SetLatencyTimer(DriverHandle handle, std::uint8_t milliseconds) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    // Writable by root only on most systems; the link ignores the result.
    const FileDescriptor fd(::open(port->latencyTimerPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return SystemFailure(DriverOtherError);
    const std::string text = std::to_string(milliseconds) + "\n";
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) return SystemFailure(DriverOtherError);
    return n == static_cast<ssize_t>(text.size()) ? DriverOk : DriverOtherError;
}

DriverResult CLinuxSerialDriver::Purge(DriverHandle handle, std::uint32_t mask) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    // Both queues are tried; the first failure is the one given.
    DriverResult result = DriverOk;
    if ((mask & kDriverPurgeRx) && ::tcflush(port->fd.get(), TCIFLUSH) != 0) result = SystemFailure();
    if ((mask & kDriverPurgeTx) && ::tcflush(port->fd.get(), TCOFLUSH) != 0 && result == DriverOk)
        result = SystemFailure();
    return result;
}

DriverResult CLinuxSerialDriver::GetQueueStatus(DriverHandle handle, std::uint32_t& received) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    int queued = 0;
    if (::ioctl(port->fd.get(), FIONREAD, &queued) != 0) return SystemFailure();
    received = queued > 0 ? static_cast<std::uint32_t>(queued) : 0;
    return DriverOk;
}

DriverResult CLinuxSerialDriver::Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    read = 0;
    while (read < area.size()) {
        const ssize_t n = ::read(port->fd.get(), area.data() + read, area.size() - read);
        if (n > 0) {
            read += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return SystemFailure();
        break;  // nothing more queued
    }
    return DriverOk;
}

DriverResult CLinuxSerialDriver::Write(DriverHandle handle, std::span<const std::uint8_t> bytes,
                                       std::uint32_t& written) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    written = 0;
    // Generous: one second plus well over the wire time of the bytes.
    const auto deadline = Steady::now() + std::chrono::milliseconds(1000 + bytes.size() / 8);
    while (written < bytes.size()) {
        const ssize_t n = ::write(port->fd.get(), bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return SystemFailure();
        pollfd p{port->fd.get(), POLLOUT, 0};
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return DriverIoError;  // the line took nothing in time
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;  // a signal, not a failure of the line
        if (ready < 0) return SystemFailure();
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return DriverIoError;  // gone; no error number
    }
    return DriverOk;
}

DriverResult CLinuxSerialDriver::Close(DriverHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(handle);
    if (it == ports_.end()) return DriverInvalidHandle;
    ::ioctl(it->second.fd.get(), TIOCNXCL);  // a tty that outlives the close (a pty) opens again
    ports_.erase(it);
    return DriverOk;
}

DriverResult CLinuxSerialDriver::WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) {
    Port* port = Find(handle);
    if (!port) return DriverInvalidHandle;
    received = 0;
    const auto deadline = Steady::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        pollfd p{port->fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return SystemFailure();
        if (ready == 0) return DriverOk;  // limit passed
        if (p.revents & POLLIN) {
            const DriverResult status = GetQueueStatus(handle, received);
            if (status != DriverOk || received > 0) return status;
        }
        // Hung up (unplugged) or failed: the device is gone. A hung-up tty
        // polls ready at once for good, so asking again would only spin.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return DriverIoError;
    }
}

}  // namespace torvik
