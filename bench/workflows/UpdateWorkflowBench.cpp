// Runs one full update of the sample repository's "V2.10" (part one a little
// over 1 MiB, a part two of 300 records) through the dialog, the workflows,
// the reference server on loopback (in a process of its own) and the
// simulated interface paced at 115200 baud, and reports per run:
//   - wall time against the wire time of every byte plus the fixed pauses,
//   - the process CPU time against the wall time,
//   - the longest gap of a 2 ms timer on the GUI thread (event loop blocked),
//     how much of it the thread ran, waited for a CPU, or slept, and how
//     much the process's other threads ran meanwhile (whether our own work
//     or other programs kept the GUI thread from a CPU).
// Goals: within 5% of wire + pauses, CPU under 5% of wall, no gap over 50 ms.
//
//   - the most the heap held at once during the update, above what it held
//     at the click (the relay's queues included; the reference server runs
//     in a process of its own, and the simulated interface's records are
//     left out).
//
//   bench_update_workflow [--latency-timer | --windows | --link RATE,DELAY...] [--short] [--signed] [--cpu-hogs N]
// --latency-timer: the simulated chip holds short answers for its latency
//   timer, as the real chip does; one update with the latency timer of this
//   build, then one with 127 ms (the timer the pulse leaves, with no
//   working value set after it).
// --windows: the same chip, under the Windows backend's polling wait whose
//   1 ms sleeps end on Windows' 15.625 ms timer ticks; one update holding the
//   fine timer resolution while the interface is open, as the backend does,
//   then one without it.
// --link RATE,DELAY: the update direct, then through a relay that models a
//   slower network between the tool and the server: RATE bits per second
//   (1M, 256k), DELAY ms added to each connection's set-up and to each
//   reply. Repeatable: one more update per link, all beside the direct one.
// --signed: the sample signed with the test vendor key (tests/keys), which
//   the tool trusts alone: every part fetched and checked before the first
//   write. Not with --short. With --link, a signed update is within its
//   goal when it takes no more than the direct one plus the link's rate and
//   delays alone.
// --short: part one cut to 160 KiB and part two to 40 records, so that a
//   run takes seconds rather than minutes.
// --cpu-hogs N: N processes spinning beside the updates, each in a session of
//   its own; without --latency-timer or --windows, one update as built and
//   one with the GUI thread on the scheduler's usual slice.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/TorvikUpdateToolDlg.h"
#include "bench/ProcessCpu.h"
#include "bench/workflows/D2xxWaitModel.h"
#include "bench/workflows/HeapCounter.h"
#include "bench/workflows/PauseCountingClock.h"
#include "device/ForwardingDriver.h"
#include "link_model/LinkSettingsText.h"
#include "link_model/ShapedRelay.h"
#include "platform/WakeLatency.h"
#include "simulator/SimulatedInterface.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/UpdateServer.h"
#include "workflows/UpdateWorkflows.h"

namespace {

using namespace torvik;

// Bytes the interface sends back for what it received: one reply frame
// (payload + 5 bytes of envelope) per command, 3 bytes per answered control
// frame, nothing for wake frames and control code 03.
std::uint64_t ReplyBytes(const CSimulatedInterface& device, std::size_t serialLength, std::size_t firmwareLength) {
    std::uint64_t bytes = 0;
    for (const SimulatedReceived& r : device.History()) {
        if (r.control) {
            if (r.code != 0x03) bytes += 3;
        } else if (r.code == 0xF1) {
            continue;
        } else if (r.code == 0xA1 && r.payload.size() >= 2) {
            bytes += 2 + 5 + (r.payload[1] == 1 ? serialLength : firmwareLength);
        } else {
            bytes += 2 + 5;
        }
    }
    return bytes;
}

// The calling thread's time on the CPU and waiting for one (runnable but
// not running), from the kernel's scheduler statistics.
class CThreadSchedStat {
public:
    CThreadSchedStat()
        : fd_(::open(("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat").c_str(), O_RDONLY)) {}
    ~CThreadSchedStat() {
        if (fd_ >= 0) ::close(fd_);
    }
    CThreadSchedStat(const CThreadSchedStat&) = delete;
    CThreadSchedStat& operator=(const CThreadSchedStat&) = delete;

    // Nanoseconds running and waiting on a run queue so far.
    bool Read(unsigned long long& running, unsigned long long& waiting) const {
        char text[128];
        const ssize_t n = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
        if (n <= 0) return false;
        text[n] = '\0';
        return std::sscanf(text, "%llu %llu", &running, &waiting) == 2;
    }

private:
    int fd_;
};

struct Run {
    const char* name;
    CSimulatedInterface::Pacing pacing;
    std::uint8_t latencyTimerMs;                      // what the link leaves set
    std::optional<bool> windowsHoldFine;              // the Windows backend's wait, with or without the fine timer
    bool usualGuiSlice = false;                       // the GUI thread back on the scheduler's usual slice
    std::optional<LinkSettings> link = std::nullopt;  // through a relay modelling this link
};

struct Outcome {
    bool finished = false;
    double wall = 0;
    double expected = 0;  // wire + pauses
    double cpu = 0;
    long long gapMs = 0;
    double linkTransfer = 0;  // the link's rate and delays alone
    double heapPeakMiB = 0;   // above the heap at the click
};

// The simulated interface's records of what it received are the hardware's
// memory, not the tool's: its calls are left out of the heap figures.
class CUncountedDriver final : public CForwardingDriver {
public:
    using CForwardingDriver::CForwardingDriver;
    DriverResult Read(DriverHandle handle, std::span<std::uint8_t> area, std::uint32_t& read) override {
        const bench::CUncountedScope uncounted;
        return CForwardingDriver::Read(handle, area, read);
    }
    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        const bench::CUncountedScope uncounted;
        return CForwardingDriver::Write(handle, bytes, written);
    }
    DriverResult WaitForReceived(DriverHandle handle, std::uint32_t limitMs, std::uint32_t& received) override {
        const bench::CUncountedScope uncounted;
        return CForwardingDriver::WaitForReceived(handle, limitMs, received);
    }
};

// The reference server serving `repository` in a process of its own, so that
// the heap and CPU figures are the tool's. Made before any thread exists.
class CServerProcess {
public:
    explicit CServerProcess(std::shared_ptr<const FirmwareRepository> repository) {
        int ports[2];
        if (::pipe(ports) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            ::close(ports[0]);
            UpdateServerOptions options;
            options.address = "127.0.0.1";
            options.port = 0;
            CUpdateServer server(std::move(repository), options);
            const std::uint16_t port = server.Port();
            if (::write(ports[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) ::_exit(1);
            for (;;) ::pause();  // until the benchmark ends it
        }
        ::close(ports[1]);
        if (pid_ > 0 && ::read(ports[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
        ::close(ports[0]);
    }
    ~CServerProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // 0 when it did not start.
    std::uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// One update of `chosen` through a fresh dialog and interface, from the
// server at `serverPort`.
Outcome RunUpdate(const Run& run, std::uint16_t serverPort, const FirmwareVersion& chosen, const FirmwareTrust& trust) {
    Outcome outcome;
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = serverPort;
    std::optional<CShapedRelay> relay;
    if (run.link) {
        relay.emplace("127.0.0.1", serverPort, *run.link);
        if (!relay->Listening()) {
            std::fprintf(stderr, "link relay: %s\n", relay->Error().c_str());
            return outcome;
        }
        settings.port = relay->Port();
    }

    bench::CPauseCountingClock clock;
    bench::CPausingBeep beep(clock);
    const std::string serial = "TV20240001";
    const std::string firmware = "V2.01";
    CSimulatedInterface device(SystemClock(), run.pacing);
    device.SetSerial(serial);
    device.SetFirmwareVersion(firmware);
    std::optional<bench::CD2xxWaitModel> windows;
    if (run.windowsHoldFine) windows.emplace(device, *run.windowsHoldFine);
    CUncountedDriver driver(windows ? static_cast<IDeviceDriver&>(*windows) : device);

    CTorvikUpdateToolDlg dialog(clock, [&](IDialogControls& controls) {
        return std::make_unique<CUpdateWorkflows>(controls, driver, clock, beep, settings, trust, run.latencyTimerMs);
    });
    if (run.usualGuiSlice) {
        SetShortWakeLatency(false);
    }
    dialog.show();
    if (!dialog.WaitForIdle(60000)) return outcome;
    auto* list = qobject_cast<QComboBox*>(dialog.Control(IdVersionList));
    auto* start = qobject_cast<QAbstractButton*>(dialog.Control(IdStartUpdate));
    if (list == nullptr || start == nullptr || list->findText("V2.10") < 0) {
        std::fprintf(stderr, "the catalogue did not offer V2.10\n");
        return outcome;
    }
    list->setCurrentIndex(list->findText("V2.10"));

    // The GUI thread's responsiveness: the longest time between two ticks.
    // Also where in the run the longest gap fell, so a stall can be traced.
    QElapsedTimer sinceTick;
    QElapsedTimer sinceClick;
    qint64 longestGapMs = 0;
    qint64 longestGapAtMs = 0;
    // What the GUI thread did during the longest gap: ran (busy), waited for
    // a CPU (the scheduler), or neither (blocked on something).
    const CThreadSchedStat sched;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    sched.Read(running, waiting);
    double gapRunningMs = 0;
    double gapWaitingMs = 0;
    double processCpu = bench::ProcessCpuSeconds();
    double gapOthersMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        unsigned long long nowRunning = running;
        unsigned long long nowWaiting = waiting;
        sched.Read(nowRunning, nowWaiting);
        const double nowProcessCpu = bench::ProcessCpuSeconds();
        if (gap > longestGapMs) {
            longestGapMs = gap;
            longestGapAtMs = sinceClick.elapsed();
            gapRunningMs = static_cast<double>(nowRunning - running) / 1e6;
            gapWaitingMs = static_cast<double>(nowWaiting - waiting) / 1e6;
            gapOthersMs = std::max(0.0, (nowProcessCpu - processCpu) * 1e3 - gapRunningMs);
        }
        processCpu = nowProcessCpu;
        running = nowRunning;
        waiting = nowWaiting;
    });

    device.ClearRecord();
    const std::size_t connectionsBefore = relay ? relay->Connections().size() : 0;
    const std::uint64_t pausedBefore = clock.PausedMs();
    const double cpuBefore = bench::ProcessCpuSeconds();
    const std::int64_t heapBefore = bench::HeapLiveBytes();
    bench::ResetHeapPeak();
    const auto wallBefore = std::chrono::steady_clock::now();
    sinceTick.start();
    sinceClick.start();
    ticker.start(2);
    start->click();
    const bool finished = dialog.WaitForIdle(30 * 60 * 1000);
    ticker.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
    const double heapPeakMiB = static_cast<double>(bench::HeapPeakBytes() - heapBefore) / (1024.0 * 1024.0);

    const auto status = qobject_cast<QLabel*>(dialog.Control(IdStatusLine))->text().toStdString();
    const bool written = device.ProgrammedBytes(2) == chosen.partOne;

    const std::uint64_t hostBytes = device.WrittenBytes().size();
    const std::uint64_t deviceBytes = ReplyBytes(device, serial.size(), firmware.size());
    const double wire = static_cast<double>(hostBytes + deviceBytes) * 10.0 / 115200.0;
    // SendCode03 waits its whole 5.5 s for the silent interface, on the
    // driver's wait rather than a pause.
    const double pauses = static_cast<double>(clock.PausedMs() - pausedBefore) / 1000.0 + 5.5;
    const double expected = wire + pauses;

    std::printf("--- %s\n", run.name);
    std::printf("update finished:   %s (%s)\n", finished && written ? "yes" : "NO", status.c_str());
    std::printf("wire bytes:        %llu out, %llu back\n", static_cast<unsigned long long>(hostBytes),
                static_cast<unsigned long long>(deviceBytes));
    std::printf("wire time:         %8.2f s\n", wire);
    std::printf("fixed pauses:      %8.2f s\n", pauses);
    std::printf("wall time:         %8.2f s  (%+.2f%% against wire + pauses; goal within 5%%)\n", wall,
                (wall / expected - 1.0) * 100.0);
    std::printf("process CPU time:  %8.2f s  (%.2f%% of wall; goal under 5%%)\n", cpu, cpu / wall * 100.0);
    std::printf("GUI loop blocked:  %8lld ms at most (goal at most 50 ms), %.2f s after the click\n",
                static_cast<long long>(longestGapMs), static_cast<double>(longestGapAtMs) / 1000.0);
    std::printf("  of which:        %.1f ms running, %.1f ms waiting for a CPU, the rest asleep;\n", gapRunningMs,
                gapWaitingMs);
    std::printf("  meanwhile:       the process's other threads ran %.1f ms\n", gapOthersMs);
    std::printf(
        "heap peak:         %8.2f MiB above the click, the relay's queues included (goal under 3 chunks, "
        "3 MiB)\n",
        heapPeakMiB);
    if (relay) {
        // What the update asked of the link, and what that costs at its rate
        // and delays alone, as if nothing else took time.
        const auto connections = relay->Connections();
        std::uint64_t up = 0;
        std::uint64_t down = 0;
        for (std::size_t i = connectionsBefore; i < connections.size(); ++i) {
            up += connections[i].request.size();
            down += connections[i].replyBytesPassed;
        }
        const std::size_t count = connections.size() - connectionsBefore;
        const double rate = static_cast<double>(run.link->bitsPerSecond);
        const double transfer = rate > 0 ? static_cast<double>(down) * 8.0 / rate : 0.0;
        const double delays = static_cast<double>(count) *
                              static_cast<double>((run.link->connectDelay + run.link->replyDelay).count()) / 1000.0;
        std::printf("link:              %s\n", LinkSettingsText(*run.link).c_str());
        std::printf("  the update:      %zu connections, %llu bytes up, %llu bytes down\n", count,
                    static_cast<unsigned long long>(up), static_cast<unsigned long long>(down));
        std::printf("  at its rate:     %8.2f s for the bytes down, %.2f s of added delays\n", transfer, delays);
        outcome.linkTransfer = transfer + delays;
    }
    std::fflush(stdout);
    outcome.finished = finished && written;
    outcome.wall = wall;
    outcome.expected = expected;
    outcome.cpu = cpu;
    outcome.gapMs = longestGapMs;
    outcome.heapPeakMiB = heapPeakMiB;
    return outcome;
}

// Processes that only spin, one per core a machine under load would keep busy.
class CCpuHogs {
public:
    explicit CCpuHogs(int count) {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setsid();  // a program of its own, as the user's other work would be
                // Gone with the benchmark even when it ends without the
                // destructor (a crash, a timeout's kill).
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CCpuHogs() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    CCpuHogs(const CCpuHogs&) = delete;
    CCpuHogs& operator=(const CCpuHogs&) = delete;

private:
    std::vector<pid_t> pids_;
};

}  // namespace

int main(int argc, char** argv) {
    bool latencyTimer = false;
    bool windows = false;
    bool shortUpdate = false;
    bool signedUpdate = false;
    int hogs = 0;
    std::vector<LinkSettings> links;
    bool usable = true;
    for (int i = 1; i < argc && usable; ++i) {
        const std::string arg = argv[i];
        if (arg == "--latency-timer") {
            latencyTimer = true;
        } else if (arg == "--windows") {
            windows = true;
        } else if (arg == "--short") {
            shortUpdate = true;
        } else if (arg == "--signed") {
            signedUpdate = true;
        } else if (arg == "--cpu-hogs" && i + 1 < argc) {
            hogs = std::atoi(argv[++i]);
        } else if (arg == "--link" && i + 1 < argc) {
            const auto link = ParseLinkSettings(argv[++i]);
            usable = link.has_value();
            if (link) links.push_back(*link);
        } else {
            usable = false;
        }
    }
    // The link runs are a comparison of their own.
    // The short update's cut parts would not match what the sample's manifests sign.
    if (!usable || (!links.empty() && (latencyTimer || windows)) || (signedUpdate && shortUpdate)) {
        std::fprintf(
            stderr,
            "usage: %s [--latency-timer | --windows | --link RATE,DELAY...] [--short] [--signed] [--cpu-hogs N]\n",
            argv[0]);
        return 2;
    }
    // Before any thread exists, so the children are plain spinning copies.
    const CCpuHogs spinning(hogs);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("torvik-bench-repo-" + std::to_string(::getpid()));
    if (!CreateSampleRepository(directory)) {
        std::fprintf(stderr, "cannot write the sample repository\n");
        return 1;
    }
    std::string error;
    FirmwareTrust trust = BuiltInFirmwareTrust();
    if (signedUpdate) {
        const std::filesystem::path keys = TORVIK_BENCH_KEYS;
        const auto key = CFirmwareSigningKey::Load(keys / "vendor-private.pem", &error);
        std::optional<FirmwareTrust> vendor = LoadFirmwareTrust(keys / "vendor-public.pem", &error);
        if (!key || !vendor || !SignRepository(directory, *key).empty()) {
            std::fprintf(stderr, "cannot sign the sample repository: %s\n", error.c_str());
            std::filesystem::remove_all(directory);
            return 1;
        }
        trust = std::move(*vendor);
    }
    auto loaded = FirmwareRepository::Load(directory, &error);
    std::filesystem::remove_all(directory);
    if (!loaded) {
        std::fprintf(stderr, "sample repository: %s\n", error.c_str());
        return 1;
    }
    for (FirmwareVersion& version : loaded->firmware) {
        if (!shortUpdate || version.name != "V2.10") continue;
        version.partOne.resize(160 * 1024 + 333);  // not a whole number of blocks
        version.partTwoRecords.resize(40);
    }
    auto repository = std::make_shared<const FirmwareRepository>(std::move(*loaded));
    const FirmwareVersion* chosen = repository->Find("V2.10");
    if (chosen == nullptr) return 1;
    const CServerProcess server(repository);
    if (server.Port() == 0) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    QApplication app(argc, argv);

    using Pacing = CSimulatedInterface::Pacing;
    const std::uint8_t built = BuiltLatencyTimerMs();
    std::vector<Run> runs;
    std::vector<std::string> linkNames;
    linkNames.reserve(links.size());  // the runs point into it
    if (!links.empty()) {
        runs.push_back({"direct", Pacing::kWire115200, built, {}});
        for (const LinkSettings& link : links) {
            linkNames.push_back("over " + LinkSettingsText(link));
            runs.push_back({linkNames.back().c_str(), Pacing::kWire115200, built, {}, false, link});
        }
    } else if (latencyTimer) {
        runs.push_back({"chip latency timer modelled, as built", Pacing::kWire115200WithLatencyTimer, built, {}});
        runs.push_back(
            {"chip latency timer modelled, 127 ms (the pulse's own)", Pacing::kWire115200WithLatencyTimer, 127, {}});
    } else if (windows) {
        runs.push_back({"Windows backend, 15.625 ms ticks, fine timer while open (as built)",
                        Pacing::kWire115200WithLatencyTimer, built, true});
        runs.push_back(
            {"Windows backend, 15.625 ms ticks, no fine timer", Pacing::kWire115200WithLatencyTimer, built, false});
    } else if (hogs > 0) {
        runs.push_back({"wire only, no latency timer (as built)", Pacing::kWire115200, built, {}});
        runs.push_back({"wire only, GUI thread on the usual slice", Pacing::kWire115200, built, {}, true});
    } else {
        runs.push_back({"wire only, no latency timer", Pacing::kWire115200, built, {}});
    }

    std::printf("part one:          %zu bytes, part two: %zu records, parameter part: %zu records\n",
                chosen->partOne.size(), chosen->partTwoRecords.size(), chosen->parameterRecords.size());
    std::printf("latency timer:     %d ms as built; %d CPU-bound processes beside the updates\n", int{built}, hogs);
    std::printf("firmware:          %s\n",
                signedUpdate ? "signed by the test vendor key, checked before the first write" : "unsigned");
    bool ok = true;
    std::vector<Outcome> outcomes;
    for (const Run& run : runs) {
        outcomes.push_back(RunUpdate(run, server.Port(), *chosen, trust));
        ok = ok && outcomes.back().finished;
    }
    if (!links.empty()) {
        std::printf("--- side by side\n");
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const Outcome& o = outcomes[i];
            std::printf("%-56s %8.2f s  %.3f x direct  %+6.2f%% over wire + pauses", runs[i].name, o.wall,
                        o.wall / outcomes[0].wall, (o.wall / o.expected - 1.0) * 100.0);
            if (i > 0) {
                std::printf("  (the link's rate and delays alone: %.2f s; direct + that: %.3f x direct)",
                            o.linkTransfer, (outcomes[0].wall + o.linkTransfer) / outcomes[0].wall);
            }
            std::printf("  heap peak %.2f MiB", o.heapPeakMiB);
            std::printf("\n");
        }
    } else if (outcomes.size() == 2) {
        std::printf("--- side by side\n");
        std::printf("wall over wire + pauses: %+.2f%% against %+.2f%%\n",
                    (outcomes[0].wall / outcomes[0].expected - 1.0) * 100.0,
                    (outcomes[1].wall / outcomes[1].expected - 1.0) * 100.0);
        std::printf("GUI loop blocked:        %lld ms against %lld ms\n", outcomes[0].gapMs, outcomes[1].gapMs);
    }
    return ok ? 0 : 1;
}
