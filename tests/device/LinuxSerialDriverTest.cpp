// The Linux backend over a fake sysfs tree and a real pty, with the simulated
// interface answering on the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/linux/LinuxSerialDriver.h"
#include "device/linux/SysfsPorts.h"
#include "tests/device/LinkFixture.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Missing parent directories are created first, because the fake sysfs tree starts empty.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives only the first line, without its newline, so a file holding "127\n" compares as "127".
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A pty pair; the master end belongs to the test.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave name is set only when all three calls succeed; an empty name tells SetUp the
        // pty is unusable.
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
    }
    ~Pty() {
        // Only the master is closed here; the slave is opened by the code under test.
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

private:
    int master_ = -1;
    std::string slave_;
};

// Carries bytes between the pty master and the simulated interface.
class MasterPump {
public:
    MasterPump(int master, SimulatedInterface& device) : master_(master), device_(device) {
        // The interface handle is opened before the thread starts, because Run uses it at once.
        device_.OpenByDescription("Torvik", handle_);
        thread_ = std::thread([this] { Run(); });
    }
    ~MasterPump() {
        // Stops the loop, joins, and only then closes the handle, so the thread never uses a
        // closed handle. Run sees stop_ within one 20 ms poll.
        stop_ = true;
        thread_.join();
        device_.Close(handle_);
    }
    MasterPump(const MasterPump&) = delete;
    MasterPump& operator=(const MasterPump&) = delete;

private:
    // Each read from the master goes to the interface whole. Whatever reply is queued right after
    // goes back to the master, with a loop for partial writes.
    void Run() {
        std::array<std::uint8_t, 4096> buffer;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) {  // no slave open right now (the link reopens)
                ::usleep(2000);
                continue;
            }
            std::uint32_t count = 0;
            device_.Write(handle_, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), count);
            std::uint32_t queued = 0;
            device_.GetQueueStatus(handle_, queued);
            // When nothing is queued, the bytes got no answer yet, and the loop reads on.
            if (queued == 0) continue;
            std::vector<std::uint8_t> reply(queued);
            device_.Read(handle_, reply, count);
            for (std::size_t done = 0; done < count;) {
                const ssize_t w = ::write(master_, reply.data() + done, count - done);
                // If a write fails, the rest of this reply is dropped.
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
            }
        }
    }

    int master_;
    SimulatedInterface& device_;
    DriverHandle handle_ = kNoDriverHandle;
    // Atomic because the test thread writes it while the pump thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LinuxBackendTest : public LinkFixture {
protected:
    // Builds a fake tree under the temporary directory: three USB ttys, a platform UART and a
    // virtual console. Only ttyUSB1 gets a device node, a link to the pty slave.
    void SetUp() override {
        LinkFixture::SetUp();
        ASSERT_GE(pty.master(), 0);
        ASSERT_FALSE(pty.slave().empty());
        sys = directory + "sys";
        dev = directory + "dev";
        fs::create_directories(dev);
        // Sorted ahead of the match: a USB modem calling itself Torvik, and another FTDI adapter.
        AddUsbTty("ttyACM0", "1-1", "2341", "Torvik");
        AddUsbTty("ttyUSB0", "1-2", "0403", "FT232R USB UART");
        AddUsbTty("ttyUSB1", "1-3", "0403", "Torvik");
        // A built-in UART and a virtual console.
        const fs::path uart = fs::path(sys) / "devices/platform/serial8250/tty/ttyS0";
        fs::create_directories(uart);
        // The UART's device link leads to a platform device, not a USB one.
        fs::create_directory_symlink("../../../serial8250", uart / "device");
        fs::create_directories(fs::path(sys) / "class/tty");
        fs::create_directory_symlink(uart, fs::path(sys) / "class/tty/ttyS0");
        // The virtual console has no device link at all.
        fs::create_directories(fs::path(sys) / "devices/virtual/tty/tty0");
        fs::create_directory_symlink(fs::path(sys) / "devices/virtual/tty/tty0", fs::path(sys) / "class/tty/tty0");
        fs::create_symlink(pty.slave(), fs::path(dev) / "ttyUSB1");
    }

    // Laid out as the kernel does: class/tty/<tty> -> .../<usb dev>/<intf>/<tty>/tty/<tty>,
    // whose "device" link leads back to the usb-serial port.
    void AddUsbTty(const std::string& tty, const std::string& usb, const std::string& vendor,
                   const std::string& product) {
        // For ttyUSB1 on 1-3, idVendor and product sit in .../usb1/1-3, and latency_timer sits in
        // .../1-3/1-3:1.0/ttyUSB1.
        const fs::path usbDevice = fs::path(sys) / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
        WriteText(usbDevice / "idVendor", vendor + "\n");
        WriteText(usbDevice / "product", product + "\n");
        const fs::path port = usbDevice / (usb + ":1.0") / tty;
        WriteText(port / "latency_timer", "16\n");
        const fs::path classDir = port / "tty" / tty;
        fs::create_directories(classDir);
        // From classDir, the relative target climbs three levels to the interface directory and
        // then names the tty, so it lands on the port directory that holds latency_timer.
        fs::create_directory_symlink("../../../" + tty, classDir / "device");
        fs::create_directories(fs::path(sys) / "class/tty");
        // The class entry is a relative link, like the kernel's.
        fs::create_directory_symlink(fs::relative(classDir, fs::path(sys) / "class/tty"),
                                     fs::path(sys) / "class/tty" / tty);
    }

    fs::path LatencyTimer(const std::string& tty, const std::string& usb) {
        return fs::path(sys) / "devices/pci0000:00/0000:00:14.0/usb1" / usb / (usb + ":1.0") / tty / "latency_timer";
    }

    Pty pty;
    std::string sys;
    std::string dev;
};

TEST_F(LinuxBackendTest, FindsUsbTtysWithTheirUsbDevice) {
    // The three USB ttys come back in name order: ttyACM0, ttyUSB0, ttyUSB1. The UART and the
    // console are not listed.
    const auto ports = FindUsbSerialPorts(sys, dev);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].ttyName, "ttyACM0");
    EXPECT_EQ(ports[0].vendorId, "2341");
    EXPECT_EQ(ports[1].product, "FT232R USB UART");
    EXPECT_EQ(ports[2].ttyName, "ttyUSB1");
    EXPECT_EQ(ports[2].vendorId, "0403");
    EXPECT_EQ(ports[2].product, "Torvik");
    // dev has no trailing slash, so "/" is put before the tty name.
    EXPECT_EQ(ports[2].devicePath, dev + "/ttyUSB1");
    // Compared after canonical, because the stored path may run through the tree's symlinks.
    EXPECT_EQ(fs::canonical(ports[2].latencyTimerPath), fs::canonical(LatencyTimer("ttyUSB1", "1-3")));
}

TEST_F(LinuxBackendTest, CountsFtdiDevicesAndOpensOnlyTheMatchingOne) {
    LinuxSerialDriver driver(sys, dev);
    std::uint32_t count = 0;
    ASSERT_EQ(driver.CountDevices(count), kDriverOk);
    // Only the two with vendor 0403 count. ttyACM0 is passed over even though its product is
    // Torvik.
    EXPECT_EQ(count, 2u);
    DriverHandle handle = kNoDriverHandle;
    EXPECT_EQ(driver.OpenByDescription("Nothing", handle), kDriverDeviceNotFound);
    // Opens ttyUSB1, the only port with product Torvik and vendor 0403.
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), kDriverOk);
    EXPECT_EQ(driver.SetLatencyTimer(handle, 127), kDriverOk);
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB1", "1-3")), "127");
    // The other adapter's latency timer is left as it was.
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB0", "1-2")), "16");
    EXPECT_EQ(driver.Close(handle), kDriverOk);
    // A second close of the same handle fails.
    EXPECT_EQ(driver.Close(handle), kDriverInvalidHandle);
    // A successful open and latency change leave no trace line.
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(LinuxBackendTest, ExchangesFramesWithTheInterfaceOverThePty) {
    device.SetSerial("SN-PTY-0001");
    device.SetLog(std::vector<std::uint8_t>(3000, 0x5A), 1200);
    // The pump runs before the link opens, so every request the link sends gets an answer.
    MasterPump pump(pty.master(), device);

    LinuxSerialDriver driver(sys, dev);
    // SystemClock, because the pty and the pump thread run in real time.
    CDeviceLink tty(driver, SystemClock());
    ASSERT_EQ(tty.Open(), kDeviceOk);
    // This link was not made quiet the way OpenFresh does it, so its open is traced.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW Open : 0"});

    std::array<char, 256> text{};
    ASSERT_EQ(tty.QueryInfo(1, text), kDeviceOk);
    EXPECT_STREQ(text.data(), "SN-PTY-0001");

    // Reopens the tty twice, wakes the interface and switches it to BIOS mode.
    ASSERT_EQ(tty.EnterBiosMode(), kDeviceOk);
    EXPECT_TRUE(device.BiosMode());
    // The latency timer still reads 127 after the reopens.
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB1", "1-3")), "127");

    const std::vector<std::uint8_t> block(1024, 0xC3);
    ASSERT_EQ(tty.BeginProgram(2), kDeviceOk);
    ASSERT_EQ(tty.PrepareProgram(), kDeviceOk);
    ASSERT_EQ(tty.WriteBlock(block), kDeviceOk);
    ASSERT_EQ(tty.EndProgram(), kDeviceOk);
    EXPECT_EQ(device.ProgrammedBytes(2), block);

    int pieces = 0;
    while (tty.ReadLog("pty") == kDeviceOk) ++pieces;
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(FileBytes("pty_log.bin"), std::vector<std::uint8_t>(3000, 0x5A));

    EXPECT_EQ(tty.SendCode00(), kDeviceOk);
    EXPECT_EQ(tty.Close(), kDeviceOk);
}

TEST_F(LinuxBackendTest, BusyDeviceLeavesOneTraceLineSayingWhy) {
    const int holder = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive flock held through another descriptor makes the device busy for the driver.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // The driver gets the fixture's virtual clock, so clock.Sleep decides when a reason is traced
    // again.
    LinuxSerialDriver driver(sys, dev, clock);
    DriverHandle handle = kNoDriverHandle;
    const std::string line = "HW open " + dev + "/ttyUSB1: busy";
    // Three failures 10 ms apart trace the reason only once.
    for (int attempt = 0; attempt < 3; ++attempt) {  // retries of one open window
        EXPECT_EQ(driver.OpenByDescription("Torvik", handle), kDriverDeviceNotFound);
        clock.Sleep(10);
    }
    EXPECT_EQ(TraceLines(), std::vector<std::string>{line});
    clock.Sleep(60000);  // the user tries again later: the reason is traced again
    EXPECT_EQ(driver.OpenByDescription("Torvik", handle), kDriverDeviceNotFound);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{line, line}));
    ::close(holder);
    // Once the holder is closed, the same open succeeds.
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), kDriverOk);
    EXPECT_EQ(driver.Close(handle), kDriverOk);
}

TEST_F(LinuxBackendTest, UnreadableDeviceIsTracedAsPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
    fs::remove(fs::path(dev) / "ttyUSB1");
    WriteText(fs::path(dev) / "ttyUSB1", "");
    // Replaces the link to the pty with a regular file that has no permission bits, so opening it
    // fails.
    fs::permissions(fs::path(dev) / "ttyUSB1", fs::perms::none);
    LinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    EXPECT_EQ(driver.OpenByDescription("Torvik", handle), kDriverDeviceNotFound);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW open " + dev + "/ttyUSB1: permission denied"});
}

TEST_F(LinuxBackendTest, WaitForReceivedReturnsOnArrivalAndAtTheLimit) {
    LinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), kDriverOk);
    std::uint32_t received = 99;
    // When nothing arrives within 30 ms the call still returns kDriverOk, with a count of zero.
    ASSERT_EQ(driver.WaitForReceived(handle, 30, received), kDriverOk);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(::write(pty.master(), "abc", 3), 3);
    ASSERT_EQ(driver.WaitForReceived(handle, 5000, received), kDriverOk);
    EXPECT_EQ(received, 3u);
    // Purging the receive side drops the three bytes, so the queue reads zero.
    ASSERT_EQ(driver.Purge(handle, kDriverPurgeRx), kDriverOk);
    ASSERT_EQ(driver.GetQueueStatus(handle, received), kDriverOk);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(driver.Close(handle), kDriverOk);
}

}  // namespace
}  // namespace torvik::test
