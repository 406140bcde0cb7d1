// Four simulated interfaces paced at 115200 baud updated at once with
// `update --all`, next to one interface alone, in one run: the command line,
// its per-interface threads and the reference server in process on loopback.
// A shorter version than the sample's (part one 96 KiB, part two 32 records)
// keeps the run near a minute; the fixed pauses of an update are all there.
// Goals: four within 1.10 times the wall time of one; process CPU (the server
// included) under 5 % of the wall time per interface.
//
//   bench_cli_all
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/CliProgram.h"
#include "bench/ProcessCpu.h"
#include "simulator/SimulatedInterface.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/UpdateServer.h"

namespace {

using namespace torvik;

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

struct Measured {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int exitCode = -1;
};

Measured UpdateInterfaces(unsigned count, std::uint16_t port) {
    std::vector<std::unique_ptr<CSimulatedInterface>> units;
    std::vector<std::reference_wrapper<IDeviceDriver>> drivers;
    for (unsigned i = 0; i < count; ++i) {
        auto unit = std::make_unique<CSimulatedInterface>(SystemClock(), CSimulatedInterface::Pacing::kWire115200);
        unit->SetChipSerial("FT0" + std::to_string(i + 1), "sim" + std::to_string(i));
        unit->SetSerial("TV1234567" + std::to_string(i + 1));
        unit->SetFirmwareVersion("V1.00");
        unit->SetHardwareVersion("HW-3");
        drivers.emplace_back(*unit);
        units.push_back(std::move(unit));
    }
    CSilentBeep beep;
    const cli::CliProgram program{{"torvik-update", false},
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
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> arguments =
        count == 1 ? std::vector<std::string>{"update"} : std::vector<std::string>{"update", "--all"};
    const double cpuBefore = bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    Measured measured;
    measured.exitCode = cli::RunProgram(program, arguments, out, err);
    measured.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpuSeconds = bench::ProcessCpuSeconds() - cpuBefore;
    if (measured.exitCode != 0) std::fprintf(stderr, "%s%s", out.str().c_str(), err.str().c_str());
    return measured;
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 4;
    CUpdateServer server(Repository(), options);

    const Measured one = UpdateInterfaces(1, server.Port());
    const Measured four = UpdateInterfaces(4, server.Port());
    const double ratio = four.wallSeconds / one.wallSeconds;
    const double cpuOne = 100.0 * one.cpuSeconds / one.wallSeconds;
    const double cpuFourEach = 100.0 * four.cpuSeconds / four.wallSeconds / 4.0;
    std::printf("one interface:   %.2f s wall, %.3f s CPU (%.2f %%), exit %d\n", one.wallSeconds, one.cpuSeconds,
                cpuOne, one.exitCode);
    std::printf("four with --all: %.2f s wall, %.3f s CPU (%.2f %% per interface), exit %d\n", four.wallSeconds,
                four.cpuSeconds, cpuFourEach, four.exitCode);
    std::printf("four / one: %.3f (goal <= 1.10)  %s\n", ratio, ratio <= 1.10 ? "ok" : "MISSED");
    std::printf("CPU per interface: %.2f %% (goal < 5 %%)  %s\n", cpuFourEach,
                cpuFourEach < 5.0 && cpuOne < 5.0 ? "ok" : "MISSED");
    return one.exitCode == 0 && four.exitCode == 0 && ratio <= 1.10 && cpuFourEach < 5.0 ? 0 : 1;
}
