// Runs one full update of the sample repository's "V2.10" (part one a little
// over 1 MiB, a part two of 300 records) through the dialog, the workflows,
// the reference server on loopback and the simulated interface paced at
// 115200 baud, and reports:
//   - wall time against the wire time of every byte plus the fixed pauses,
//   - the process CPU time against the wall time,
//   - the longest gap of a 2 ms timer on the GUI thread (event loop blocked).
// Goals: within 5% of wire + pauses, CPU under 5% of wall, no gap over 50 ms.
//
//   bench_update_workflow [--latency-timer]
// With --latency-timer the simulated chip also holds short answers for its
// latency timer, as the real chip does; the wall time then shows what the
// timer the link leaves set costs a whole update.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/TorvikUpdateToolDlg.h"
#include "bench/workflows/PauseCountingClock.h"
#include "simulator/SimulatedInterface.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "workflows/UpdateWorkflows.h"

namespace {

using namespace torvik;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Bytes the interface sends back for what it received: one reply frame
// (payload + 5 bytes of envelope) per command, 3 bytes per answered control
// frame, nothing for wake frames and control code 03.
std::uint64_t ReplyBytes(const SimulatedInterface& device, std::size_t serialLength, std::size_t firmwareLength) {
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("torvik-bench-repo-" + std::to_string(::getpid()));
    if (!CreateSampleRepository(directory)) {
        std::fprintf(stderr, "cannot write the sample repository\n");
        return 1;
    }
    std::string error;
    auto loaded = FirmwareRepository::Load(directory, &error);
    std::filesystem::remove_all(directory);
    if (!loaded) {
        std::fprintf(stderr, "sample repository: %s\n", error.c_str());
        return 1;
    }
    auto repository = std::make_shared<const FirmwareRepository>(std::move(*loaded));
    const FirmwareVersion* chosen = repository->Find("V2.10");
    if (chosen == nullptr) return 1;

    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    UpdateServer server(repository, options);
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = server.Port();

    bench::PauseCountingClock clock;
    bench::PausingBeep beep(clock);
    const std::string serial = "TV20240001";
    const std::string firmware = "V2.01";
    const bool latencyTimer = argc > 1 && std::string(argv[1]) == "--latency-timer";
    SimulatedInterface device(SystemClock(), latencyTimer ? SimulatedInterface::Pacing::kWire115200WithLatencyTimer
                                                          : SimulatedInterface::Pacing::kWire115200);
    device.SetSerial(serial);
    device.SetFirmwareVersion(firmware);

    CTorvikUpdateToolDlg dialog(clock, [&](IDialogControls& controls) {
        return std::make_unique<CUpdateWorkflows>(controls, device, clock, beep, settings);
    });
    dialog.show();
    if (!dialog.WaitForIdle(60000)) return 1;
    auto* list = qobject_cast<QComboBox*>(dialog.Control(IdVersionList));
    auto* start = qobject_cast<QAbstractButton*>(dialog.Control(IdStartUpdate));
    if (list == nullptr || start == nullptr || list->findText("V2.10") < 0) {
        std::fprintf(stderr, "the catalogue did not offer V2.10\n");
        return 1;
    }
    list->setCurrentIndex(list->findText("V2.10"));

    // The GUI thread's responsiveness: the longest time between two ticks.
    // Also where in the run the longest gap fell, so a stall can be traced.
    QElapsedTimer sinceTick;
    QElapsedTimer sinceClick;
    qint64 longestGapMs = 0;
    qint64 longestGapAtMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > longestGapMs) {
            longestGapMs = gap;
            longestGapAtMs = sinceClick.elapsed();
        }
    });

    device.ClearRecord();
    const std::uint64_t pausedBefore = clock.PausedMs();
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    sinceTick.start();
    sinceClick.start();
    ticker.start(2);
    start->click();
    const bool finished = dialog.WaitForIdle(30 * 60 * 1000);
    ticker.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = CpuSeconds() - cpuBefore;

    const auto status = qobject_cast<QLabel*>(dialog.Control(IdStatusLine))->text().toStdString();
    const bool written = device.ProgrammedBytes(2) == chosen->partOne;

    const std::uint64_t hostBytes = device.WrittenBytes().size();
    const std::uint64_t deviceBytes = ReplyBytes(device, serial.size(), firmware.size());
    const double wire = static_cast<double>(hostBytes + deviceBytes) * 10.0 / 115200.0;
    // SendCode03 waits its whole 5.5 s for the silent interface, on the
    // driver's wait rather than a pause.
    const double pauses = static_cast<double>(clock.PausedMs() - pausedBefore) / 1000.0 + 5.5;
    const double expected = wire + pauses;

    std::printf("chip latency timer: %s\n", latencyTimer ? "modelled" : "not modelled");
    std::printf("update finished:   %s (%s)\n", finished && written ? "yes" : "NO", status.c_str());
    std::printf("part one:          %zu bytes, part two: %zu records, parameter part: %zu records\n",
                chosen->partOne.size(), chosen->partTwoRecords.size(), chosen->parameterRecords.size());
    std::printf("wire bytes:        %llu out, %llu back\n", static_cast<unsigned long long>(hostBytes),
                static_cast<unsigned long long>(deviceBytes));
    std::printf("wire time:         %8.2f s\n", wire);
    std::printf("fixed pauses:      %8.2f s\n", pauses);
    std::printf("wall time:         %8.2f s  (%+.2f%% against wire + pauses; goal within 5%%)\n", wall,
                (wall / expected - 1.0) * 100.0);
    std::printf("process CPU time:  %8.2f s  (%.2f%% of wall; goal under 5%%)\n", cpu, cpu / wall * 100.0);
    std::printf("GUI loop blocked:  %8lld ms at most (goal at most 50 ms), %.2f s after the click\n",
                static_cast<long long>(longestGapMs), static_cast<double>(longestGapAtMs) / 1000.0);
    return finished && written ? 0 : 1;
}
