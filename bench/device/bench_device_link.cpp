// A 1 MiB programming run through the link to the interface paced at 115200
// baud. Reports wall time against what the wire needs, and the CPU the
// process spent: waiting for replies must not burn a core.
//
//   bench_device_link [blocks]     (default 1024 blocks of 1024 bytes)
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ProcessCpu.h"
#include "device/DeviceLink.h"
#include "simulator/SimulatedInterface.h"
#include "wire/device/DeviceFrame.h"

namespace {

using namespace torvik;

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kReplyFrame = 7;  // code 00 in a frame

double WireSeconds(std::size_t bytes) { return static_cast<double>(bytes) * 10.0 / 115200.0; }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t blocks = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 1024;

    CSimulatedInterface device(SystemClock(), CSimulatedInterface::Pacing::kWire115200);
    CDeviceLink link(device, SystemClock());
    link.DisableTracing();
    if (link.Open() != DeviceOk) {
        std::fprintf(stderr, "open failed\n");
        return 2;
    }

    std::vector<std::uint8_t> block(kBlock);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = bench::ProcessCpuSeconds();

    bool ok = link.EnterBiosMode() == DeviceOk;
    ok = ok && link.BeginProgram(2) == DeviceOk;
    ok = ok && link.PrepareProgram() == DeviceOk;
    for (std::size_t i = 0; ok && i < blocks; ++i) ok = link.WriteBlock(block) == DeviceOk;
    ok = ok && link.EndProgram() == DeviceOk;

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = bench::ProcessCpuSeconds() - cpuStart;
    link.SendCode00();
    link.Close();
    if (!ok || device.ProgrammedBytes(2).size() != blocks * kBlock) {
        std::fprintf(stderr, "programming run failed\n");
        return 2;
    }

    // Bytes both ways: wake burst, control frame and its echo, then each
    // command frame and its 7-byte reply.
    const std::size_t wireBytes = 30 + 3 + 3 + (10 + kReplyFrame) + (6 + kReplyFrame) +
                                  blocks * (kBlock + kFrameOverhead + 1 + kReplyFrame) + (6 + kReplyFrame);
    const double pauses = 0.501;  // 1 ms in the reset, 500 ms after the wake burst
    const double expected = WireSeconds(wireBytes) + pauses;
    const double over = (wall - expected) / expected * 100.0;
    const double cpuShare = cpu / wall * 100.0;

    std::printf("blocks            %zu x %zu bytes\n", blocks, kBlock);
    std::printf("bytes on the wire %zu\n", wireBytes);
    std::printf("wire time         %.3f s\n", WireSeconds(wireBytes));
    std::printf("fixed pauses      %.3f s\n", pauses);
    std::printf("wall time         %.3f s (%+.2f %% against wire + pauses; goal within 5 %%)\n", wall, over);
    std::printf("process CPU time  %.3f s (%.2f %% of wall; goal under 5 %%)\n", cpu, cpuShare);
    const bool met = over < 5.0 && over > -5.0 && cpuShare < 5.0;
    std::printf("goals             %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
