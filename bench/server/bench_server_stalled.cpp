// bench_server_stalled: the server program under clients that ask for a
// 12 MB part two and never read, and a normal client meanwhile.
//   bench_server_stalled [--server PROGRAM] [--clients N]
// Prints the server's resident memory before and with the stalled clients
// and how long normal version-list requests take meanwhile; goals: under
// 300 MB resident with 1000 clients, normal requests within a second.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/server/ServerProcess.h"
#include "tests/server/ToolPackets.h"
#include "update_server/ProcessLimits.h"
#include "update_server/SampleRepository.h"

namespace {

using namespace torvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    std::string program = test::ServerProcess::Program();
    int clients = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0) program = argv[i + 1];
        if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    }
    ::setenv("TORVIK_UPDATE_SERVER_PROGRAM", program.c_str(), 1);
    RaiseOpenFilesLimit();  // this side holds a socket per client too
    const fs::path dir = fs::absolute("bench-server-stalled-" + std::to_string(::getpid()));
    if (!CreateSampleRepository(dir / "repository")) return 1;
    {
        // About 12 MB of part two in 11,700 records.
        std::ofstream big(dir / "repository" / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc);
        std::string block(1024, 'x');
        for (int i = 0; i < 11700; ++i) {
            block[0] = static_cast<char>(i);
            big << block;
        }
    }
    test::ServerProcess server(dir / "server.out", {"--repository", (dir / "repository").string()});
    if (!server.WaitListening()) {
        std::printf("server did not start: %s\n", server.Output().c_str());
        return 1;
    }
    const Bytes partTwo = test::ToolPacket(0x07, test::IdentityFields("V2.10"));
    const Bytes list = test::ToolPacket(0x05);
    auto ask = [&](const Bytes& packet, int limitMs) {
        test::RawClient c(server.Port());
        c.Send(packet);
        c.HalfClose();
        return c.ReadToEnd(limitMs);
    };
    const auto whole = ask(partTwo, 30000);
    std::printf("%s\npart-two reply: %zu bytes\n", program.c_str(), whole ? whole->size() : 0);
    const long before = server.ResidentKb();

    std::vector<std::unique_ptr<test::RawClient>> stalled;
    const auto t0 = Clock::now();
    for (int i = 0; i < clients; ++i) {
        stalled.push_back(std::make_unique<test::RawClient>(server.Port()));
        stalled.back()->Send(partTwo);
        stalled.back()->HalfClose();
    }
    int started = 0;
    for (auto& c : stalled)
        started += c->WaitReadable(std::max<int>(
            0, 60000 -
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count())));
    const double startSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // Normal requests while the stalled ones hold their connections.
    std::vector<double> latencies;
    int unanswered = 0;
    for (int i = 0; i < 10; ++i) {
        const auto a = Clock::now();
        const auto reply = ask(list, 10000);
        if (!reply || reply->empty()) ++unanswered;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(latencies.begin(), latencies.end());
    const long with = server.ResidentKb();
    const long peak = server.StatusKb("VmHWM:");
    std::printf("%d clients that never read: %d had reply bytes waiting after %.1f s\n", clients, started,
                startSeconds);
    const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
    std::printf("resident: %.1f MB before, %.1f MB with them (peak %.1f MB)   goal < 300 MB\n", mb(before), mb(with),
                mb(peak));
    std::printf("version list meanwhile: median %.1f ms, slowest %.1f ms of 10, %d unanswered   goal < 1000 ms\n",
                latencies[latencies.size() / 2], latencies.back(), unanswered);
    stalled.clear();
    server.Kill(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
