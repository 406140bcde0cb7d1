// Simulated interfaces paced at 115200 baud updated at once with
// `update --all`, next to one interface alone, in one run: the command line,
// its per-interface threads and the reference server in process on loopback.
// A shorter version than the sample's (part one 96 KiB, part two 32 records)
// keeps each update near 20 s; the fixed pauses of an update are all there.
//
// Runs: one interface; four; sixteen; sixteen with --json and a reader that
// keeps reading; sixteen with --json and a reader that stops reading for 30 s
// from the start, so that every event of the update meets a stopped reader.
// Goals: four within 1.10 times the wall time of one, sixteen within 1.05;
// process CPU (the server included) under 5 % of the wall time per
// interface for four and under 0.5 % for sixteen; with the stopped reader the
// update (up to its summary, the last event handed over) within 1.05 times
// the one beside a reading reader: no write waits for the output.
//
//   bench_cli_all
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/CliProgram.h"
#include "bench/ProcessCpu.h"
#include "simulator/SimulatedInterface.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/UpdateServer.h"

namespace {

using namespace torvik;
using Steady = std::chrono::steady_clock;

constexpr auto kReaderStop = std::chrono::seconds(30);

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31u + seed);
    return bytes;
}

std::shared_ptr<const FirmwareRepository> Repository() {
    auto repository = std::make_shared<FirmwareRepository>();
    const std::string info = "Latest: V3.01\r\n";
    repository->info = Bytes(info.begin(), info.end());
    FirmwareVersion version;
    version.name = "V3.01";
    version.partOne = Pattern(96 * 1024, 1);
    version.partTwoRecords = SplitIntoRecords(Pattern(32 * kFirmwareRecordBytes - 100, 2));
    version.parameterBlock = Pattern(24, 3);
    version.parameterRecords = SplitIntoRecords(Pattern(2 * kFirmwareRecordBytes - 7, 4));
    repository->versions.push_back(version.name);
    repository->firmware.push_back(std::move(version));
    return repository;
}

// The beep's time without its sound.
class CSilentBeep final : public IBeep {
public:
    void Beep(std::uint32_t, std::uint32_t durationMs) override { SystemClock().Sleep(durationMs); }
};

// Standard output with a reader behind it that takes nothing until
// `resume`: every write blocks until then, as a write into a full pipe does.
class CStoppedReader final : public std::streambuf {
public:
    explicit CStoppedReader(Steady::time_point resume) : resume_(resume) {}
    std::size_t Bytes() const { return bytes_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::this_thread::sleep_until(resume_);
        ++bytes_;
        return c;
    }
    std::streamsize xsputn(const char_type*, std::streamsize count) override {
        std::this_thread::sleep_until(resume_);
        bytes_ += static_cast<std::size_t>(count);
        return count;
    }

private:
    const Steady::time_point resume_;
    std::size_t bytes_ = 0;
};

enum class Reader { None, Reading, Stopped };

struct Measured {
    double wallSeconds = 0;    // the command, to its return
    double updateSeconds = 0;  // to the last event handed over (the summary)
    double cpuSeconds = 0;
    int exitCode = -1;
};

Measured UpdateInterfaces(unsigned count, std::uint16_t port, Reader reader = Reader::None) {
    std::vector<std::unique_ptr<CSimulatedInterface>> units;
    std::vector<std::reference_wrapper<IDeviceDriver>> drivers;
    for (unsigned i = 0; i < count; ++i) {
        auto unit = std::make_unique<CSimulatedInterface>(SystemClock(), CSimulatedInterface::Pacing::kWire115200);
        unit->SetChipSerial("FT" + std::to_string(i + 101), "sim" + std::to_string(i));
        unit->SetSerial("TV12345" + std::to_string(i + 101));
        unit->SetFirmwareVersion("V1.00");
        unit->SetHardwareVersion("HW-3");
        drivers.emplace_back(*unit);
        units.push_back(std::move(unit));
    }
    CSilentBeep beep;
    cli::CliProgram program{{"torvik-update", false},
                            SystemClock(),
                            beep,
                            FirmwareTrust{},  // the sample repository is unsigned
                            [port](const cli::CliOptions&) {
                                ServerSettings settings;
                                settings.address = "127.0.0.1";
                                settings.port = port;
                                return settings;
                            },
                            [&](const cli::CliOptions&) { return cli::CInterfaceBay(drivers); },
                            false};
    // Each event is stamped as it is handed over; the latest stamp is when
    // the work handed over its last event.
    std::atomic<Steady::rep> lastHandedOver{0};
    program.now = [&lastHandedOver] {
        const Steady::rep at = Steady::now().time_since_epoch().count();
        Steady::rep seen = lastHandedOver.load();
        while (seen < at && !lastHandedOver.compare_exchange_weak(seen, at)) {}
        return std::chrono::system_clock::now();
    };
    std::vector<std::string> arguments;
    if (reader != Reader::None) arguments.push_back("--json");
    arguments.push_back("update");
    if (count > 1) arguments.push_back("--all");

    const auto start = Steady::now();
    CStoppedReader stopped(start + kReaderStop);
    std::ostringstream reading;
    std::ostream stoppedOut(&stopped);
    std::ostream& out = reader == Reader::Stopped ? stoppedOut : static_cast<std::ostream&>(reading);
    std::ostringstream err;
    const double cpuBefore = bench::ProcessCpuSeconds();
    Measured measured;
    measured.exitCode = cli::RunProgram(program, arguments, out, err);
    const auto end = Steady::now();
    measured.wallSeconds = std::chrono::duration<double>(end - start).count();
    measured.updateSeconds =
        std::chrono::duration<double>(Steady::time_point(Steady::duration(lastHandedOver.load())) - start).count();
    measured.cpuSeconds = bench::ProcessCpuSeconds() - cpuBefore;
    if (measured.exitCode != 0) std::fprintf(stderr, "%s%s", reading.str().c_str(), err.str().c_str());
    if (reader == Reader::Stopped && stopped.Bytes() == 0) {
        std::fprintf(stderr, "the stopped reader was never written to\n");
        measured.exitCode = -1;
    }
    return measured;
}

double LoadAverage() {
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    }
    return load;
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 4;
    CUpdateServer server(Repository(), options);

    const double loadBefore = LoadAverage();
    const Measured one = UpdateInterfaces(1, server.Port());
    const Measured four = UpdateInterfaces(4, server.Port());
    const Measured sixteen = UpdateInterfaces(16, server.Port());
    const Measured reading = UpdateInterfaces(16, server.Port(), Reader::Reading);
    const Measured stopped = UpdateInterfaces(16, server.Port(), Reader::Stopped);
    const double loadAfter = LoadAverage();

    const auto cpuEach = [](const Measured& m, unsigned count) {
        return 100.0 * m.cpuSeconds / m.wallSeconds / static_cast<double>(count);
    };
    const auto line = [&](const char* name, const Measured& m, unsigned count) {
        std::printf("%-28s %6.2f s wall, %6.2f s to the summary, %.3f s CPU (%.3f %% per interface), exit %d\n", name,
                    m.wallSeconds, m.updateSeconds, m.cpuSeconds, cpuEach(m, count), m.exitCode);
    };
    line("one interface:", one, 1);
    line("four with --all:", four, 4);
    line("sixteen with --all:", sixteen, 16);
    line("sixteen, --json, reading:", reading, 16);
    line("sixteen, --json, stopped 30 s:", stopped, 16);

    const double fourRatio = four.wallSeconds / one.wallSeconds;
    const double sixteenRatio = sixteen.wallSeconds / one.wallSeconds;
    const double stoppedRatio = stopped.updateSeconds / reading.updateSeconds;
    const bool fourMet = fourRatio <= 1.10 && cpuEach(four, 4) < 5.0;
    const bool sixteenMet = sixteenRatio <= 1.05 && cpuEach(sixteen, 16) < 0.5;
    const bool stoppedMet = stoppedRatio <= 1.05;
    std::printf("four / one: %.3f (goal <= 1.10), CPU %.3f %% per interface (goal < 5 %%)  %s\n", fourRatio,
                cpuEach(four, 4), fourMet ? "ok" : "MISSED");
    std::printf("sixteen / one: %.3f (goal <= 1.05), CPU %.3f %% per interface (goal < 0.5 %%)  %s\n", sixteenRatio,
                cpuEach(sixteen, 16), sixteenMet ? "ok" : "MISSED");
    std::printf("stopped reader / reading reader, to the summary: %.3f (goal <= 1.05)  %s\n", stoppedRatio,
                stoppedMet ? "ok" : "MISSED");
    std::printf("load average %.2f before, %.2f after\n", loadBefore, loadAfter);
    const bool ran = one.exitCode == 0 && four.exitCode == 0 && sixteen.exitCode == 0 && reading.exitCode == 0 &&
                     stopped.exitCode == 0;
    return ran && fourMet && sixteenMet && stoppedMet ? 0 : 1;
}
