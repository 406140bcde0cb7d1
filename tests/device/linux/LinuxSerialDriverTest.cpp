// The Linux backend over a fake sysfs tree and a real pty, with the simulated
// interface answering on the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/ForwardingDriver.h"
#include "device/SerialPinnedDriver.h"
#include "device/linux/LinuxSerialDriver.h"
#include "device/linux/SysfsPorts.h"
#include "simulator/DriverRecorder.h"
#include "tests/device/LinkFixture.h"
#include "tests/device/linux/PtyInterface.h"
#include "tests/support/posix/NoAccessOverride.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Parent directories are created first, so attributes can be written anywhere in the fake tree.
// std::ofstream truncates any existing content.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Only the first line is returned, without its newline, so a file holding "16\n" reads back as
// "16".
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

class LinuxBackendTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        ASSERT_GE(pty.master(), 0);
        ASSERT_FALSE(pty.slave().empty());
        // directory comes from LinkFixture. Both roots are passed to the driver instead of the
        // real /sys and /dev.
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
        fs::create_directory_symlink("../../../serial8250", uart / "device");
        fs::create_directories(fs::path(sys) / "class/tty");
        fs::create_directory_symlink(uart, fs::path(sys) / "class/tty/ttyS0");
        fs::create_directories(fs::path(sys) / "devices/virtual/tty/tty0");
        fs::create_directory_symlink(fs::path(sys) / "devices/virtual/tty/tty0", fs::path(sys) / "class/tty/tty0");
        // Only ttyUSB1 gets a node in dev, a link to the pty slave. Opening the Torvik port
        // therefore talks to the pty.
        fs::create_symlink(pty.slave(), fs::path(dev) / "ttyUSB1");
    }

    // Laid out as the kernel does (PtyInterface.h).
    void AddUsbTty(const std::string& tty, const std::string& usb, const std::string& vendor,
                   const std::string& product, const std::string& serial = {}) {
        // This forwards to the shared helper with this fixture's sys root.
        test::AddUsbTty(sys, tty, usb, vendor, product, serial);
    }

    fs::path LatencyTimer(const std::string& tty, const std::string& usb) { return UsbTtyLatencyTimer(sys, tty, usb); }

    // Each test gets its own pty. Its master side is where a test plays the interface.
    CPty pty;
    std::string sys;
    std::string dev;
};

TEST_F(LinuxBackendTest, FindsUsbTtysWithTheirUsbDevice) {
    // Ports come back ordered by tty name: ttyACM0, ttyUSB0, ttyUSB1.
    const auto ports = FindUsbSerialPorts(sys, dev);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].ttyName, "ttyACM0");
    EXPECT_EQ(ports[0].vendorId, "2341");
    EXPECT_EQ(ports[1].product, "FT232R USB UART");
    EXPECT_EQ(ports[2].ttyName, "ttyUSB1");
    EXPECT_EQ(ports[2].vendorId, "0403");
    EXPECT_EQ(ports[2].product, "Torvik");
    EXPECT_EQ(ports[2].devicePath, dev + "/ttyUSB1");
    // Both paths are canonicalised because the latency attribute can be reached through different
    // symlinks.
    EXPECT_EQ(fs::canonical(ports[2].latencyTimerPath), fs::canonical(LatencyTimer("ttyUSB1", "1-3")));
}

TEST_F(LinuxBackendTest, CountsFtdiDevicesAndOpensOnlyTheMatchingOne) {
    CLinuxSerialDriver driver(sys, dev);
    std::uint32_t count = 0;
    ASSERT_EQ(driver.CountDevices(count), DriverOk);
    // Two devices are counted: the adapters with vendor 0403. The 2341 modem is left out even
    // though it calls itself Torvik.
    EXPECT_EQ(count, 2u);
    DriverHandle handle = kNoDriverHandle;
    EXPECT_EQ(driver.OpenByDescription("Nothing", handle), DriverDeviceNotFound);
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    EXPECT_EQ(driver.SetLatencyTimer(handle, 127), DriverOk);
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB1", "1-3")), "127");
    // The write goes only to the opened port's attribute; the other adapter's attribute still
    // reads 16.
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB0", "1-2")), "16");
    EXPECT_EQ(driver.Close(handle), DriverOk);
    // A handle that is already closed is refused, not closed twice.
    EXPECT_EQ(driver.Close(handle), DriverInvalidHandle);
    // Successful calls and a lookup that finds nothing leave no trace line.
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(LinuxBackendTest, ExchangesFramesWithTheInterfaceOverThePty) {
    device.SetSerial("SN-PTY-0001");
    // 3000 log bytes in pieces of 1200 are read as 1200, 1200 and 600, which is the three ReadLog
    // successes counted below.
    device.SetLog(std::vector<std::uint8_t>(3000, 0x5A), 1200);
    // The pump runs the simulated interface on the master side. The link therefore uses the real
    // system clock, not the virtual one.
    CMasterPump pump(pty.master(), device);

    CLinuxSerialDriver driver(sys, dev);
    CDeviceLink tty(driver, SystemClock());
    ASSERT_EQ(tty.Open(), DeviceOk);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW Open : 0"});

    std::array<char, 256> text{};
    ASSERT_EQ(tty.QueryInfo(1, text), DeviceOk);
    EXPECT_STREQ(text.data(), "SN-PTY-0001");

    // Reopens the tty twice, wakes the interface and switches it to BIOS mode.
    ASSERT_EQ(tty.EnterBiosMode(), DeviceOk);
    EXPECT_TRUE(device.BiosMode());
    // After EnterBiosMode's pulse, the attribute holds the build's working value.
    EXPECT_EQ(ReadText(LatencyTimer("ttyUSB1", "1-3")), std::to_string(BuiltLatencyTimerMs()));

    const std::vector<std::uint8_t> block(1024, 0xC3);
    ASSERT_EQ(tty.BeginProgram(2), DeviceOk);
    ASSERT_EQ(tty.PrepareProgram(), DeviceOk);
    ASSERT_EQ(tty.WriteBlock(block), DeviceOk);
    ASSERT_EQ(tty.EndProgram(), DeviceOk);
    EXPECT_EQ(device.ProgrammedBytes(2), block);

    int pieces = 0;
    while (tty.ReadLog("pty") == DeviceOk) ++pieces;
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(FileBytes("pty_log.bin"), std::vector<std::uint8_t>(3000, 0x5A));

    EXPECT_EQ(tty.SendCode00(), DeviceOk);
    EXPECT_EQ(tty.Close(), DeviceOk);
}

TEST_F(LinuxBackendTest, PulseThenTheWorkingValueGoIntoTheLatencyTimerFile) {
    struct Case {
        std::uint8_t working;
        std::vector<std::uint8_t> calls;
        std::string file;  // what the port's attribute holds afterwards
    };
    const std::vector<Case> cases = {
        {2, Bytes({255, 0, 127, 2}), "2"},
        {127, Bytes({255, 0, 127}), "127"},
    };
    for (const Case& c : cases) {
        // The attribute is reset to 16 before each case, so a leftover value from the previous
        // case cannot pass for this one.
        WriteText(LatencyTimer("ttyUSB1", "1-3"), "16\n");
        CLinuxSerialDriver driver(sys, dev, clock);
        // The recorder is needed because the attribute keeps only the last value written, while
        // the test checks the whole sequence of calls.
        CDriverRecorder recorder(driver);  // keeps the calls the file cannot show
        CDeviceLink tty(recorder, clock, c.working);
        tty.DisableTracing();
        ASSERT_EQ(tty.Open(), DeviceOk);
        ASSERT_EQ(tty.ResetLink(), DeviceOk);
        EXPECT_EQ(recorder.LatencyTimerCalls(), c.calls) << int{c.working};
        EXPECT_EQ(ReadText(LatencyTimer("ttyUSB1", "1-3")), c.file);
        EXPECT_EQ(ReadText(LatencyTimer("ttyUSB0", "1-2")), "16") << "the other adapter is left alone";
        EXPECT_EQ(tty.Close(), DeviceOk);
    }
}

TEST_F(LinuxBackendTest, BusyDeviceLeavesOneTraceLineSayingWhy) {
    const int holder = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive non-blocking flock on the slave makes the driver's own lock attempt fail with
    // EWOULDBLOCK.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    CLinuxSerialDriver driver(sys, dev, clock);
    DriverHandle handle = kNoDriverHandle;
    const std::string line = "HW open " + dev + "/ttyUSB1: busy";
    for (int attempt = 0; attempt < 3; ++attempt) {  // retries of one open window
        const DriverResult opened = driver.OpenByDescription("Torvik", handle);
        EXPECT_EQ(opened, DriverDeviceNotOpened);
        EXPECT_EQ(opened.systemError, EWOULDBLOCK);
        clock.Sleep(10);
    }
    // The three failures within one window produce a single trace line.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{line});
    clock.Sleep(60000);  // the user tries again later: the reason is traced again
    EXPECT_EQ(driver.OpenByDescription("Torvik", handle), DriverDeviceNotOpened);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{line, line}));
    ::close(holder);
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    EXPECT_EQ(driver.Close(handle), DriverOk);
}

TEST_F(LinuxBackendTest, UnreadableDeviceIsTracedAsPermissionDenied) {
    // Root ignores file permission bits, so the open would succeed and the test could not observe
    // EACCES.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
    fs::remove(fs::path(dev) / "ttyUSB1");
    // The symlink to the pty is replaced with an empty regular file that has no permissions at
    // all.
    WriteText(fs::path(dev) / "ttyUSB1", "");
    fs::permissions(fs::path(dev) / "ttyUSB1", fs::perms::none);
    CLinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    const DriverResult opened = driver.OpenByDescription("Torvik", handle);
    EXPECT_EQ(opened, DriverDeviceNotOpened);
    EXPECT_EQ(opened.systemError, EACCES);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW open " + dev + "/ttyUSB1: permission denied"});
}

TEST_F(LinuxBackendTest, NonTerminalIsTracedWithTheReasonOfTheStepThatFailed) {
    // Opens and locks like a tty, then refuses the terminal calls.
    fs::remove(fs::path(dev) / "ttyUSB1");
    // A regular file can be opened and locked, but terminal calls on it fail with ENOTTY. The
    // trace carries the system's text for that error.
    WriteText(fs::path(dev) / "ttyUSB1", "");
    CLinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    const DriverResult opened = driver.OpenByDescription("Torvik", handle);
    EXPECT_EQ(opened, DriverDeviceNotOpened);
    EXPECT_EQ(opened.systemError, ENOTTY);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW open " + dev + "/ttyUSB1: Inappropriate ioctl for device"});
}

TEST_F(LinuxBackendTest, WaitForReceivedReturnsOnArrivalAndAtTheLimit) {
    CLinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    // 99 is a sentinel, so the test can see the value was overwritten with 0 when the 30 ms limit
    // ran out. Reaching the limit is not a failure.
    std::uint32_t received = 99;
    ASSERT_EQ(driver.WaitForReceived(handle, 30, received), DriverOk);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(::write(pty.master(), "abc", 3), 3);
    ASSERT_EQ(driver.WaitForReceived(handle, 5000, received), DriverOk);
    EXPECT_EQ(received, 3u);
    // After an Rx purge, the three bytes written by the master are gone from the queue.
    ASSERT_EQ(driver.Purge(handle, kDriverPurgeRx), DriverOk);
    ASSERT_EQ(driver.GetQueueStatus(handle, received), DriverOk);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(driver.Close(handle), DriverOk);
}

// An open of the slave by someone else; closed with the object.
class COpener {
public:
    // O_NONBLOCK keeps the open from waiting on the line. A failed open leaves fd_ at -1 and errno
    // set for the caller to read right after construction.
    explicit COpener(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~COpener() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    COpener(const COpener&) = delete;
    COpener& operator=(const COpener&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool Exclusive(int fd) {
    int exclusive = -1;
    // TIOCGEXCL reports whether the tty is in exclusive mode. A failing ioctl counts as not
    // exclusive.
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

TEST_F(LinuxBackendTest, ReopeningDropsNoModemLine) {
    // The watcher holds the slave open across every cycle, so the terminal settings persist
    // between the driver's closes and each check reads the state the driver left.
    const COpener watcher(pty.slave());
    ASSERT_GE(watcher.fd(), 0);
    // A port as another program or the kernel's defaults left it: a close would drop DTR and RTS.
    termios tio{};
    ASSERT_EQ(::tcgetattr(watcher.fd(), &tio), 0);
    tio.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(watcher.fd(), TCSANOW, &tio), 0);

    CLinuxSerialDriver driver(sys, dev);
    for (int cycle = 0; cycle < 3; ++cycle) {  // the link's close and reopen cycles
        SCOPED_TRACE(cycle);
        DriverHandle handle = kNoDriverHandle;
        ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
        ASSERT_EQ(::tcgetattr(watcher.fd(), &tio), 0);
        // HUPCL must be cleared right after the open, because clearing it only at close time would
        // be too late.
        EXPECT_EQ(tio.c_cflag & HUPCL, 0u) << "the close to come would pulse DTR and RTS";
        EXPECT_EQ(driver.Close(handle), DriverOk);
        ASSERT_EQ(::tcgetattr(watcher.fd(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & HUPCL, 0u);
    }
}

TEST_F(LinuxBackendTest, AnOpenPortRefusesProgramsThatTakeNoLock) {
    CLinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    {
        // Linux exclusive mode still admits a privileged opener, so this open succeeds and can
        // report the mode.
        const COpener administrator(pty.slave());  // only an administrator still gets in
        ASSERT_GE(administrator.fd(), 0);
        EXPECT_TRUE(Exclusive(administrator.fd()));
    }
    {
        const CNoAccessOverride asAUser;
        const COpener user(pty.slave());
        EXPECT_LT(user.fd(), 0);
        // errno is read directly after the failed open in the constructor, before any other call
        // can overwrite it.
        EXPECT_EQ(errno, EBUSY);
    }
    ASSERT_EQ(driver.Close(handle), DriverOk);
    {
        const CNoAccessOverride asAUser;
        const COpener user(pty.slave());
        // Once the driver closes the port, exclusive mode is gone.
        EXPECT_GE(user.fd(), 0) << "the port is free again once closed";
    }
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    EXPECT_EQ(driver.Close(handle), DriverOk);
}

// The handler does nothing. It exists only so SIGUSR1 interrupts the blocked write instead of
// ending the process.
extern "C" void IgnoreSignal(int) {}

TEST_F(LinuxBackendTest, ASignalDuringABlockedWriteIsNoFailure) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: the wait is interrupted
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    CLinuxSerialDriver driver(sys, dev);
    DriverHandle handle = kNoDriverHandle;
    ASSERT_EQ(driver.OpenByDescription("Torvik", handle), DriverOk);
    // Far more than the pty holds, so the write waits for the far end to read.
    const std::vector<std::uint8_t> bytes(256 * 1024, 0x5A);
    std::atomic<bool> done{false};
    // These values are written by the writer thread and read only after join, which orders the
    // accesses.
    DriverResult status = DriverOtherError;
    std::uint32_t written = 0;
    std::thread writer([&] {
        status = driver.Write(handle, bytes, written);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Up to three signals are sent 30 ms apart while the write is still blocked, each one
    // interrupting the wait.
    for (int i = 0; i < 3 && !done; ++i) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::size_t drained = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The master side is drained for at most 20 s. A piece that comes back empty after the writer
    // has finished ends the loop early.
    while (drained < bytes.size() && std::chrono::steady_clock::now() < giveUp) {
        const std::string piece = pty.Received(100);
        drained += piece.size();
        if (piece.empty() && done) break;
    }
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(status, DriverOk);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(drained, bytes.size());
    EXPECT_EQ(driver.Close(handle), DriverOk);
}

TEST(TtyNames, NumbersCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", true}, {"ttyUSB10", "ttyUSB2", false}, {"ttyUSB9", "ttyUSB9", false},
        {"ttyACM3", "ttyUSB0", true},  {"ttyUSB", "ttyUSB0", true},    {"ttyUSB1", "ttyUSB01", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TtyNameBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

// Two interfaces calling themselves Torvik, each on its own pty.
class TwoInterfacesTest : public LinuxBackendTest {
protected:
    void SetUp() override {
        LinuxBackendTest::SetUp();
        ASSERT_GE(second.master(), 0);
        ASSERT_GE(tenth.master(), 0);
        // Removing ttyUSB1's class entry leaves only the two new interfaces with vendor 0403 and
        // product Torvik. Its dev link stays but is no longer reached.
        fs::remove(fs::path(sys) / "class/tty/ttyUSB1");
        // Added in the order that sorts them wrongly as text.
        AddUsbTty("ttyUSB10", "1-5", "0403", "Torvik", "FT0TENTH");
        fs::create_symlink(tenth.slave(), fs::path(dev) / "ttyUSB10");
        AddUsbTty("ttyUSB2", "1-4", "0403", "Torvik", "FT0SECOND");
        fs::create_symlink(second.slave(), fs::path(dev) / "ttyUSB2");
    }

    // Renaming the class link hides the tty from a scan, and renaming it back restores it, without
    // touching the pty.
    void Unplug(const std::string& tty) { fs::rename(ClassLink(tty), ClassLink(tty + ".gone")); }
    void Replug(const std::string& tty) { fs::rename(ClassLink(tty + ".gone"), ClassLink(tty)); }
    fs::path ClassLink(const std::string& tty) const { return fs::path(sys) / "class/tty" / tty; }

    CPty second;  // behind ttyUSB2
    CPty tenth;   // behind ttyUSB10
};

// The command line's way in: the interfaces listed by chip serial (the other
// FTDI adapter and the modem calling itself Torvik left out), and a link on
// a pinned driver opening only its own.
TEST_F(TwoInterfacesTest, ListsInterfacesBySerialAndOpensOnlyTheOneAsked) {
    CLinuxSerialDriver driver(sys, dev, clock);
    std::vector<DriverDeviceEntry> devices;
    ASSERT_EQ(driver.ListDevices("Torvik", devices), DriverOk);
    // Entries are listed by numeric tty order, each with its chip serial. The other FTDI adapter
    // and the 2341 modem do not appear.
    EXPECT_EQ(devices, (std::vector<DriverDeviceEntry>{{dev + "/ttyUSB2", "FT0SECOND", "Torvik"},
                                                       {dev + "/ttyUSB10", "FT0TENTH", "Torvik"}}));

    // The pinned driver opens only the chip whose serial is FT0TENTH, even though ttyUSB2 sorts
    // first.
    CSerialPinnedDriver pinned(driver, "FT0TENTH");
    CDeviceLink task(pinned, clock);
    task.DisableTracing();
    ASSERT_EQ(task.TryOpen(), DeviceOk);
    ASSERT_EQ(task.SendCode00(), DeviceOk);
    EXPECT_EQ(tenth.Received(), "\x03\x00\x00"s);
    EXPECT_EQ(second.Received(20), "");
    ASSERT_EQ(task.Close(), DeviceOk);

    // Gone: the pinned link finds nothing, though the other one is there.
    Unplug("ttyUSB10");
    // The pinned link does not fall back to ttyUSB2.
    EXPECT_EQ(task.TryOpen(), DeviceNotOpen);
    DriverHandle handle = kNoDriverHandle;
    EXPECT_EQ(driver.OpenBySerial("", handle), DriverDeviceNotFound) << "a chip without a serial is never picked";
}

TEST_F(TwoInterfacesTest, TheLowerNumberIsChosenAndATaskKeepsItsInterface) {
    CLinuxSerialDriver driver(sys, dev, clock);
    CDeviceLink task(driver, clock);
    task.DisableTracing();
    const std::string control = "\x03\x00\x00"s;
    ASSERT_EQ(task.TryOpen(), DeviceOk);
    // The unpinned link takes the lowest-numbered match.
    ASSERT_EQ(task.SendCode00(), DeviceOk);
    EXPECT_EQ(second.Received(), control) << "ttyUSB2 comes before ttyUSB10";
    EXPECT_EQ(tenth.Received(20), "");

    // Its interface gone between two opens: the task does not move to the other one.
    Unplug("ttyUSB2");
    ASSERT_EQ(task.Close(), DeviceOk);
    // The task's reopen fails instead of moving to ttyUSB10.
    EXPECT_EQ(task.TryOpen(), DeviceNotOpen);
    {
        const COpener probe(tenth.slave());
        // Exclusive mode would still be set if the failed TryOpen had opened and kept ttyUSB10.
        EXPECT_FALSE(Exclusive(probe.fd())) << "the other interface was opened";
    }

    // Another task takes what is there.
    CDeviceLink other(driver, clock);
    other.DisableTracing();
    ASSERT_EQ(other.TryOpen(), DeviceOk);
    ASSERT_EQ(other.SendCode00(), DeviceOk);
    EXPECT_EQ(tenth.Received(), control);
    EXPECT_EQ(other.Close(), DeviceOk);

    // Back again: the first task goes on with its own.
    Replug("ttyUSB2");
    // After the replug, the task reopens ttyUSB2, and ttyUSB10 receives nothing.
    ASSERT_EQ(task.TryOpen(), DeviceOk);
    ASSERT_EQ(task.SendCode00(), DeviceOk);
    EXPECT_EQ(second.Received(), control);
    EXPECT_EQ(tenth.Received(20), "");
    EXPECT_EQ(task.Close(), DeviceOk);
}

// Counts the waits for received bytes, and unplugs the interface at the first.
class CUnplugOnFirstWait final : public CForwardingDriver {
public:
    CUnplugOnFirstWait(IDeviceDriver& inner, CPty& pty, CVirtualClock& clock)
        : CForwardingDriver(inner), pty_(pty), clock_(clock) {}

    // waits counts every WaitForReceived call. writes keeps each Write result, errno included, in
    // call order.
    int waits = 0;
    std::vector<DriverResult> writes;

    DriverResult Write(DriverHandle h, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        writes.push_back(CForwardingDriver::Write(h, b, w));
        return writes.back();
    }
    DriverResult WaitForReceived(DriverHandle h, std::uint32_t limitMs, std::uint32_t& r) override {
        // The test is true only on the first call, so the line hangs up once, after the request is
        // written and before any reply.
        if (waits++ == 0) pty_.Hangup();
        // A loop that asks again at once would never let virtual time pass: end it.
        if (waits > 1000) clock_.Advance(60000);
        return CForwardingDriver::WaitForReceived(h, limitMs, r);
    }

private:
    CPty& pty_;
    CVirtualClock& clock_;
};

TEST_F(LinuxBackendTest, AnUnplugMidTransferEndsInTheLinkStatusesWithoutSpinning) {
    CLinuxSerialDriver driver(sys, dev, clock);
    CUnplugOnFirstWait unplugging(driver, pty, clock);
    CDeviceLink tty(unplugging, clock);
    tty.DisableTracing();
    ASSERT_EQ(tty.Open(), DeviceOk);

    const std::uint32_t start = clock.TickCount();
    std::array<char, 256> text{};
    EXPECT_EQ(tty.QueryInfo(1, text), DeviceBadReply);  // the request went out, no reply came
    EXPECT_EQ(tty.LastDriverFailure(), DriverIoError) << "the wait saw the line hang up";
    const std::uint32_t took = clock.TickCount() - start;
    // The 60 s bound comes from the link's reply reads, or from the 60000 ms advance once more
    // than 1000 waits pile up. The upper bound catches any extra delay.
    EXPECT_GE(took, 60000u);
    EXPECT_LT(took, 70000u);
    // One wait per 5.5 s read, not a stream of them.
    EXPECT_LE(unplugging.waits, 12);

    // Writing to a port that hung up fails, the system's error number beside
    // the status; the command then finds no reply.
    EXPECT_EQ(tty.ShowProgress(50), DeviceBadReply);
    ASSERT_EQ(unplugging.writes.size(), 2u);
    // writes[0] is QueryInfo's request, sent before the hangup. writes[1] is ShowProgress's write
    // onto the hung-up port.
    EXPECT_EQ(unplugging.writes[0], DriverOk);
    EXPECT_EQ(unplugging.writes[1], DriverIoError);
    EXPECT_EQ(unplugging.writes[1].systemError, EIO);
    EXPECT_EQ(tty.LastDriverFailure(), DriverIoError);
    EXPECT_EQ(tty.Close(), DeviceOk);
    // After the hangup, the reopen finds the port gone.
    EXPECT_EQ(tty.TryOpen(), DeviceNotOpen);  // gone
}

}  // namespace
}  // namespace torvik::test
